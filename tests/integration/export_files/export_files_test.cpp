// Every file the program writes for the user, written while the disk refuses more. Each export runs in a child
// process whose writes fail: on a small file system that fills up (a tmpfs in a mount namespace of the child's
// own, as root or in a user namespace where the system allows one), or past a file size limit (RLIMIT_FSIZE, for
// every user). After the failure the earlier file at a chosen path is whole, nothing is left beside it, no empty
// file holds a default name in the exports folder, and the sentence is the step's own followed by the cause.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/commands.h"
#include "campaigns/commands.h"
#include "contacts/commands.h"
#include "database_command_test.h"
#include "inbox/commands.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What an export may still write before its file fails: the room left on the full disk, or the size limit. Each
// export below writes well over it, and over the 64 KiB a file buffers, so each fails at the same step either way.
constexpr std::size_t kRoom = 48 * 1024;
constexpr std::string_view kEarlier = "the export of yesterday\n";
constexpr const char* kFiller = "filler";

struct Export {
    std::string command;
    // The arguments with the output path (null for the default name).
    std::function<json(const json& output_path)> arguments;
    std::string extension; // of the chosen file
    std::string sentence;  // the failing step's, before the cause
    bool default_name = true;
    // The workbook library writes its own temporary files (beside the workbook) without checking those writes:
    // past a size limit they are cut short while the smaller, compressed workbook still fits. A full disk refuses
    // the workbook too, so only that shows the report's failure.
    bool under_a_size_limit = true;
};

std::vector<Export> every_export() {
    const auto plain = [](json extra) {
        return [extra](const json& path) {
            json arguments = extra;
            arguments["outputPath"] = path;
            return arguments;
        };
    };
    json generated = json::array();
    for (int i = 0; i < 3000; ++i)
        generated.push_back({{"email", "generated-" + std::to_string(10000 + i) + "@example.com"},
                             {"verificationStatus", "valid"},
                             {"verificationDetail", "mailbox accepted"}});
    const auto generated_as = [generated](const std::string& format) {
        return [generated, format](const json& path) {
            return json{{"input", {{"emails", generated}, {"format", format}, {"outputPath", path}}}};
        };
    };
    return {
        {"export_contacts", plain({{"format", "csv"}}), "csv", "Unable to write the contact export: "},
        {"export_contacts", plain({{"format", "txt"}}), "txt", "Unable to write the contact export: "},
        {"export_contact_template", plain({{"format", "csv"}}), "csv", "Unable to write the template example: "},
        {"export_suppressions", plain(json::object()), "csv", "Unable to write a suppression: "},
        {"export_generated_emails", generated_as("txt"), "txt", "Unable to save generated email export: "},
        {"export_generated_emails", generated_as("csv"), "csv", "Unable to write a generated email: "},
        {"export_smtp_accounts", plain(json::object()), "csv", "Unable to write the SMTP export: "},
        {"export_imap_accounts", plain(json::object()), "csv", "Unable to write the IMAP export: "},
        {"export_campaign_report", plain({{"campaignId", 1}}), "xlsx", "Unable to save the Excel report: ", true,
         false},
        {"export_html_template", plain({{"templateId", 1000}}), "html", "Unable to export the email template: ", false},
        {"save_incoming_attachment", plain({{"attachmentId", 1}}), "bin", "Unable to save the attachment: ", false},
    };
}

// Makes the writes of this child fail past kRoom in `folder`; answers why it cannot, or nothing.
using BreakWrites = std::function<std::string(const fs::path& folder)>;

std::string system_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    return static_cast<bool>(out.write(text.data(), static_cast<std::streamsize>(text.size())).flush());
}

// Root in a user namespace of its own, as the real user outside it.
bool enter_user_namespace() {
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    if (::unshare(CLONE_NEWUSER) != 0) return false;
    return write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// A 256 KiB tmpfs over the folder, seen by this child alone, filled until kRoom is left beside a page for the
// earlier file.
std::string fill_a_small_disk(const fs::path& folder) {
    if (::geteuid() != 0 && !enter_user_namespace()) return "needs root or a user namespace to mount a file system";
    if (::unshare(CLONE_NEWNS) != 0) return system_text("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return system_text("mount --make-rprivate");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
        return system_text("mount tmpfs");
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return system_text("statvfs");
    const std::size_t free = disk.f_bavail * disk.f_frsize;
    if (!write_text(folder / kFiller, std::string(free - kRoom - disk.f_frsize, '\0')))
        return system_text("fill the disk");
    return {};
}

// Every file this child writes may grow to kRoom; a write past it fails with EFBIG instead of ending the process.
std::string limit_file_size(const fs::path&) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kRoom, kRoom};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return system_text("setrlimit");
    return {};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What an export left: its sentence, the names in the exports folder and the earlier file's bytes.
struct Aftermath {
    std::string skipped; // why the writes could not be made to fail here
    std::string sentence;
    std::set<std::string> names;
    std::string earlier;
};

class ExportFiles : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        contacts::register_commands(table_);
        accounts::register_commands(table_);
        inbox::register_commands(table_);
        campaigns::register_commands(table_);
        // Each export writes well over kRoom + 64 KiB (the workbook too, compressed: its responses are random).
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'Spring');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
            "INSERT INTO contacts (email, consent_source) SELECT 'contact' || i || '@example.com', 'form' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "INSERT INTO contact_custom_fields (label, field_key, field_type) "
            "SELECT hex(zeroblob(150)), 'field' || i, 'text' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
            "INSERT INTO suppressions (email, scope, reason) "
            "SELECT 'stop' || i || '@example.com', 'global', hex(zeroblob(50)) FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
            "verification_recipient) SELECT i, 'Account ' || i, 'smtp.example.com', 587, 'starttls', 'user' || i, "
            "'from' || i || '@example.com', hex(zeroblob(150)), 'check@example.com' FROM n;"
            "INSERT INTO imap_accounts (smtp_account_id, host, username) "
            "SELECT id, 'imap.example.com', hex(zeroblob(150)) FROM smtp_accounts;"
            "INSERT INTO html_templates (id, name, html_content) VALUES (1000, 'Large', hex(zeroblob(100000)));"
            "INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) "
            "VALUES (1, 1, 1, '2026-03-01T00:00:00+00:00');"
            "INSERT INTO incoming_attachments (id, incoming_email_id, part_index, filename, content_type, size_bytes, "
            "data) VALUES (1, 1, 0, 'large.bin', 'application/octet-stream', 200000, zeroblob(200000));"
            "INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Spring', 'Hello', 1);"
            "INSERT INTO deliveries (campaign_id, contact_id, status, provider_response) "
            "SELECT 1, id, 'failed', hex(randomblob(150)) FROM contacts;");
    }

    fs::path exports() const { return folder_ / "exports"; }

    // Runs `run` in a child whose writes `break_writes` made fail, with the earlier file at `earlier` if any.
    Aftermath in_child(const BreakWrites& break_writes, const std::function<std::string()>& run,
                       const std::optional<fs::path>& earlier = std::nullopt) {
        fs::remove_all(exports());
        fs::create_directory(exports());
        int report[2];
        if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            // Nothing may escape into the test program's own run of the tests.
            std::string text;
            try {
                text = aftermath_here(break_writes, run, earlier).dump(-1, ' ', false, json::error_handler_t::replace);
            } catch (const std::exception& e) {
                text = json{{"sentence", std::string("<exception: ") + e.what() + ">"}}.dump();
            }
            [[maybe_unused]] const ssize_t n = ::write(report[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(report[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        const json answer = json::parse(text);
        return {answer.value("skipped", ""), answer.value("sentence", ""),
                answer.value("names", std::set<std::string>{}), answer.value("earlier", "")};
    }

    json aftermath_here(const BreakWrites& break_writes, const std::function<std::string()>& run,
                        const std::optional<fs::path>& earlier) {
        if (std::string why = break_writes(exports()); !why.empty()) return {{"skipped", why}};
        if (earlier && !write_text(*earlier, kEarlier)) return {{"skipped", system_text("write the earlier file")}};
        json answer{{"sentence", run()}};
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(exports()))
            names.insert(entry.path().filename().string());
        names.erase(kFiller);
        answer["names"] = names;
        if (earlier) answer["earlier"] = read_text(*earlier);
        return answer;
    }

    // Runs every export to a chosen file that held an earlier one, and to its default name where it has one.
    void expect_nothing_lost(const BreakWrites& break_writes, const std::string& cause, bool size_limit = false) {
        if (const auto probe = in_child(break_writes, [] { return std::string(); }); !probe.skipped.empty())
            GTEST_SKIP() << probe.skipped;
        for (const auto& e : every_export()) {
            if (size_limit && !e.under_a_size_limit) continue;
            SCOPED_TRACE(e.command + " " + e.arguments(nullptr).dump().substr(0, 60));
            const fs::path chosen = exports() / ("earlier." + e.extension);
            const auto over = in_child(
                break_writes, [&] { return failure_of(e.command, e.arguments(chosen.string())); }, chosen);
            EXPECT_EQ(over.sentence, e.sentence + cause);
            EXPECT_EQ(over.names, std::set<std::string>{chosen.filename().string()});
            EXPECT_TRUE(over.earlier == kEarlier) << "the earlier file now holds " << over.earlier.size() << " bytes";
            if (!e.default_name) continue;
            const auto fresh = in_child(break_writes, [&] { return failure_of(e.command, e.arguments(nullptr)); });
            EXPECT_EQ(fresh.sentence, e.sentence + cause);
            EXPECT_EQ(fresh.names, std::set<std::string>{});
        }
    }
};

TEST_F(ExportFiles, OnAFullDiskNothingIsLostAndTheSentenceSaysWhy) {
    expect_nothing_lost(fill_a_small_disk, "No space left on device");
}

TEST_F(ExportFiles, PastAFileSizeLimitNothingIsLostAndTheSentenceSaysWhy) {
    expect_nothing_lost(limit_file_size, "File too large", true);
}

} // namespace
} // namespace quill
