/*
 * Runs request files through the whole path: file checks, parsing, status or sending, the JSON
 * answer, and the response file written next to the request. Most tests write a file into the
 * approved folder and call handle_vantrell_request directly, with a transport that records mails
 * in place of sending them. Accounts, past requests and deliveries live in the fixture's database,
 * so repeated calls within one test see each other's effects. The last test goes through
 * VantrellRequests and a task pool, where the outcome shows as an exit code and as the presence of
 * the response file.
 */
#include "bridge/vantrell_request.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "bridge/vantrell_response.h"
#include "bridge/vantrell_worker.h"
#include "commands/invocation.h"
#include "commands/task_pool.h"
#include "recording_transport.h"
#include "vantrell_fixture.h"

namespace quill::bridge {
namespace {

using nlohmann::json;

// Reads the bytes as they are; a file that cannot be opened gives an empty text.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VantrellRequest : public VantrellTest {
  protected:
    // An empty folder stands for the approved one, because a default argument cannot name a
    // non-static member. Missing parent folders are made, so a name may contain subfolders. The
    // file is then made writable by its owner only, as the request checks demand.
    std::filesystem::path write_request(const std::string& name, const std::string& text,
                                        std::filesystem::path folder = {}) {
        if (folder.empty()) folder = approved_;
        const auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        private_to_user(path);
        return path;
    }
    // Goes through the serialised text, so tests see what the other application would read. A
    // refused request comes back as an answer with ok false and not as an exception.
    json answer_of(const std::filesystem::path& path) {
        return json::parse(vantrell_response_json(handle_vantrell_request(database_, path, transport_)));
    }
    std::string message_of(const std::filesystem::path& path) {
        return answer_of(path).at("message").get<std::string>();
    }
    // Writes the PDF as well, since the attachment must exist when the request is handled. The
    // same message is listed twice, so one successful request accounts for two mails.
    std::string send_request(const std::string& id) {
        const std::string pdf = write_pdf(id + ".pdf").string();
        // A brace list made up of pairs that begin with a string becomes a JSON object;
        // json::array says outright that the outer list is an array.
        json message = {
            {"sourceKind", "invoice"},
            {"sourceId", id},
            {"displayNumber", "1"},
            {"toEmail", "client@example.test"},
            {"subject", "Invoice"},
            {"textBody", "Hello"},
            {"htmlBody", ""},
            {"attachments", json::array({{{"path", pdf}, {"fileName", "i.pdf"}, {"contentType", "application/pdf"}}})}};
        return json{
            {"version", 2}, {"requestId", id}, {"action", "send"}, {"messages", json::array({message, message})}}
            .dump();
    }

    // Keeps its record for the whole test, so the counts below are running totals over several
    // requests.
    testing::RecordingTransport transport_;
};

TEST_F(VantrellRequest, StatusSaysWhetherAnAccountIsReady) {
    const auto status = write_request("status.json", R"({"version":2,"requestId":"s-1","action":"status"})");
    // Compared as text and not parsed, which also fixes the order of the keys.
    EXPECT_EQ(
        vantrell_response_json(handle_vantrell_request(database_, status, transport_)),
        R"({"version":2,"requestId":"s-1","ok":true,"ready":true,"appVersion":"2.3.5",)"
        R"("smtpAccounts":[{"id":1,"name":"Billing","fromEmail":"Billing@example.test"}],)"
        R"("selectedSmtpAccountId":1,"smtpAccountName":"Billing","smtpFromEmail":"Billing@example.test",)"
        R"("sentCount":0,"failedCount":0,"failures":[],"message":"Quillstone is ready to send Vantrell documents."})");

    // Without a password the request is still answered, so ok stays true and only ready turns
    // false. The id of the account remains while its name becomes null.
    secrets::delete_smtp_password(1);
    json unready = answer_of(status);
    EXPECT_EQ(unready.at("ok"), true);
    EXPECT_EQ(unready.at("ready"), false);
    EXPECT_EQ(unready.at("selectedSmtpAccountId"), 1);
    EXPECT_TRUE(unready.at("smtpAccountName").is_null());
    EXPECT_EQ(unready.at("message"), "The SMTP password has not been configured.");

    add_account(2, "Second", 500);
    add_account(3, "Third", 500);
    sql("UPDATE smtp_accounts SET is_active=0 WHERE id=3");
    // Names an account that is inactive. The answer selects none, although two others are usable:
    // a choice made by the user is not quietly replaced by another account.
    const auto named =
        write_request("named.json", R"({"version":2,"requestId":"s-2","action":"status","smtpAccountId":3})");
    json gone = answer_of(named);
    EXPECT_EQ(gone.at("smtpAccounts").size(), 2u);
    EXPECT_TRUE(gone.at("selectedSmtpAccountId").is_null());
    EXPECT_EQ(gone.at("message"), "The SMTP account selected in Vantrell is no longer active and verified. Choose "
                                  "another account in Vantrell Settings.");

    // Accounts 1 and 2 are still active, which shows that being verified is a condition of its
    // own.
    sql("UPDATE smtp_accounts SET is_verified=0");
    json none = answer_of(status);
    EXPECT_EQ(none.at("smtpAccounts"), json::array());
    EXPECT_EQ(none.at("message"), "Add and verify an active SMTP account in Quillstone.");
    EXPECT_EQ(none.at("ok"), true);
    EXPECT_EQ(none.at("ready"), false);
}

TEST_F(VantrellRequest, TheRequestFileIsCheckedBeforeItIsRead) {
    const std::string status = R"({"version":2,"requestId":"s","action":"status"})";
    const std::string outside = "The Vantrell integration request is outside the approved temporary folder.";
    const auto neighbour = approved_.parent_path() / "vantrell-quillstone-x";
    // The target is a valid request in a folder whose name merely begins like the approved one.
    // The link lies inside the approved folder, so it is refused only if the path is resolved
    // first.
    std::filesystem::create_symlink(write_request("far.json", status, neighbour), approved_ / "link.json");
    std::filesystem::create_directory(approved_ / "folder.json");
    // Trailing spaces keep the JSON valid, so this request has exactly the permitted size and must
    // work. One more space takes it over the limit.
    std::string exact = status;
    exact.resize(kMaxRequestBytes, ' ');
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The cases follow the order of the checks: opening, place and extension, reading, size, then
    // content. The extension must be lower case, a subfolder is allowed, and a folder named like a
    // request passes the place check but fails on reading. Version 256 fails as JSON, while 1 and
    // 3 below are parsed and then refused as versions.
    const std::vector<Case> cases = {
        {approved_ / "missing.json", "The Vantrell integration request could not be opened."},
        {neighbour / "far.json", outside},
        {approved_ / "link.json", outside},
        {write_request("upper.JSON", status), outside},
        {write_request("plain.txt", status), outside},
        {approved_ / "folder.json", "The Vantrell integration request could not be read."},
        {write_request("large.json", exact + " "), "The Vantrell integration request is too large."},
        {write_request("exact.json", exact), "Quillstone is ready to send Vantrell documents."},
        {write_request("deep/er/sub.json", status), "Quillstone is ready to send Vantrell documents."},
        {write_request("bad.json", "{"), "The Vantrell integration request is not valid JSON."},
        {write_request("capital.json", R"({"version":2,"requestId":"s","action":"Status"})"),
         "The Vantrell integration request is not valid JSON."},
        {write_request("v256.json", R"({"version":256,"requestId":"s","action":"status"})"),
         "The Vantrell integration request is not valid JSON."},
    };
    for (const Case& c : cases) {
        const json answer = answer_of(c.path);
        EXPECT_EQ(answer.at("message"), c.message) << c.path;
        if (!answer.at("ok").get<bool>()) {
            // These requests fail before an id is known, so the answer carries a fixed word in its
            // place.
            EXPECT_EQ(answer.at("requestId"), "unknown") << c.path;
            EXPECT_EQ(answer.at("smtpAccounts"), json::array());
        }
    }
    // Here the file was parsed, so its own id comes back and the sender can match the refusal to
    // its request. Each pass overwrites the same file.
    for (const int version : {1, 3}) {
        const auto path = write_request("v.json", R"({"version":)" + std::to_string(version) +
                                                      R"(,"requestId":"mine","action":"status"})");
        const json answer = answer_of(path);
        EXPECT_EQ(answer.at("requestId"), "mine");
        EXPECT_EQ(answer.at("message"),
                  "This Vantrell integration request version is not supported. Update both applications.");
    }
}

TEST_F(VantrellRequest, ASendIsCarriedOutOnce) {
    const auto path = write_request("send.json", send_request("job-7"));
    const std::string first = vantrell_response_json(handle_vantrell_request(database_, path, transport_));
    EXPECT_EQ(json::parse(first).at("sentCount"), 2);
    EXPECT_EQ(transport_.sent().size(), 2u);
    // The stored answer is returned byte for byte, so a caller that lost the first reply learns
    // the true result.
    EXPECT_EQ(vantrell_response_json(handle_vantrell_request(database_, path, transport_)), first);
    EXPECT_EQ(transport_.sent().size(), 2u) << "the same request again mails nothing";

    // The extra space leaves the JSON and its requestId unchanged. That it mails again, from 2 to
    // 4, shows that repeats are recognised by the content of the file and not by the id.
    std::ofstream(path, std::ios::app) << " ";
    handle_vantrell_request(database_, path, transport_);
    EXPECT_EQ(transport_.sent().size(), 4u) << "other bytes are another request";

    // Eight days is just past the week that is kept. The old rows go when the next send is
    // handled, which leaves only the row of job-8.
    sql("UPDATE integration_requests SET created_at = datetime('now', '-8 days')");
    handle_vantrell_request(database_, write_request("old.json", send_request("job-8")), transport_);
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_requests"), 1) << "a week's sends are kept, older ones go";
}

// A file another user placed, or may still change, is never taken as the user's: the request is refused whole and
// nothing is mailed, even when only its last document is such a file.
TEST_F(VantrellRequest, FilesThatAreNotTheUsersOwnRefuseTheRequestAndSendNothing) {
    namespace fs = std::filesystem;
    const std::string refused_request =
        "The Vantrell integration request is refused: it must be a file of this user that no other user can change.";
    const std::string refused_pdf =
        "A generated PDF attachment is refused: it must be a file of this user that no other user can change.";
    const auto document = [](const std::string& id, const fs::path& pdf) {
        return json{
            {"sourceKind", "invoice"},
            {"sourceId", id},
            {"displayNumber", id},
            {"toEmail", "client@example.test"},
            {"subject", "Invoice"},
            {"textBody", "Hello"},
            {"htmlBody", ""},
            {"attachments",
             json::array({{{"path", pdf.string()}, {"fileName", "i.pdf"}, {"contentType", "application/pdf"}}})}};
    };
    struct Case {
        std::string name;
        fs::perms request_mode, pdf_mode;
        bool pdf_given_away = false;
        std::string message; // empty: sent
    };
    // The modes are built up from owner read and write, so each refused case adds one write bit
    // for others or changes the owner. Read access for others is no ground for refusal.
    const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms readable = own | fs::perms::group_read | fs::perms::others_read;
    const std::vector<Case> cases = {
        {"readable", readable, readable, false, ""},
        {"group-writable request", own | fs::perms::group_write, own, false, refused_request},
        {"world-writable request", own | fs::perms::others_write, own, false, refused_request},
        {"group-writable pdf", own, own | fs::perms::group_write, false, refused_pdf},
        {"world-writable pdf", own, readable | fs::perms::others_write, false, refused_pdf},
        {"pdf of another user", own, own, true, refused_pdf},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        if (c.pdf_given_away && !root) continue; // only root can give a file away
        // Earlier cases may have sent mail, so a refusal is judged by the count not growing.
        const std::size_t sent_before = transport_.sent().size();
        // The case name becomes a subfolder, which keeps the files of the cases apart.
        const auto first = write_pdf(c.name + "/1.pdf");
        const auto last = write_pdf(c.name + "/2.pdf");
        // Has to follow write_pdf, which sets the mode itself. Only the last document is altered:
        // if files were checked one by one while sending, the first would already have been
        // mailed.
        fs::permissions(last, c.pdf_mode);
        if (c.pdf_given_away) {
            ASSERT_EQ(::chown(last.c_str(), 65534, 65534), 0);
        }
        const json request = {{"version", 2},
                              {"requestId", c.name},
                              {"action", "send"},
                              {"messages", json::array({document("a", first), document("b", last)})}};
        const auto path = write_request(c.name + "/send.json", request.dump());
        // Replaces the mode that write_request has just set.
        fs::permissions(path, c.request_mode);
        const json answer = answer_of(path);
        if (c.message.empty()) {
            EXPECT_EQ(answer.at("sentCount"), 2) << c.name;
            continue;
        }
        EXPECT_EQ(answer.at("message"), c.message) << c.name;
        EXPECT_EQ(answer.at("ok"), false) << c.name;
        EXPECT_EQ(transport_.sent().size(), sent_before) << c.name << ": nothing is mailed";
    }
    // Both come from the one accepted request with its two documents, so the refused ones have
    // left no row even for their acceptable first document.
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries"), 2) << "only the readable request left";

    // The cases above have run by now; skipping here only marks that the remaining part, and the
    // case with the foreign PDF, were left out.
    if (!root) GTEST_SKIP() << "needs root to give the request file away";
    const auto theirs = write_request("theirs.json", R"({"version":2,"requestId":"s","action":"status"})");
    // Root can still read the file, so the refusal comes from its owner and not from a failed
    // open. It applies to a status request too, although that mails nothing.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(answer_of(theirs).at("message"), refused_request);
}

TEST_F(VantrellRequest, ResponsePathsFollowTheNamedPath) {
    // Works on the path alone; none of these files exist. Only the last extension is replaced, a
    // name without one just gets the ending, and leading dashes stay.
    EXPECT_EQ(vantrell_response_path("/a/b/job-7.json"), "/a/b/job-7.response.json");
    EXPECT_EQ(vantrell_response_path("/a/b/--hidden"), "/a/b/--hidden.response.json");
    EXPECT_EQ(vantrell_response_path("/a/b/archive.tar.json"), "/a/b/archive.tar.response.json");
    // A path without a usable file name falls back to a fixed one. The same goes for the next
    // name, since the byte 0xff cannot occur in UTF-8.
    EXPECT_EQ(vantrell_response_path("/a/b/."), "/a/b/request.response.json");
    EXPECT_EQ(vantrell_response_path("/a/b/\xff.json"), "/a/b/request.response.json");
}

TEST_F(VantrellRequest, ResponsesReplaceALinkAndStayInsideTheFolder) {
    const auto target = folder_ / "target.txt";
    std::ofstream(target) << "untouched";
    const auto response = approved_ / "job.response.json";
    // A link already waits under the name of the response and points out of the approved folder.
    // Writing through it would overwrite the target, so the link itself has to be replaced.
    std::filesystem::create_symlink(target, response);
    write_vantrell_response(response, R"({"ok":true})", approved_);
    EXPECT_EQ(read_text(target), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(response));
    EXPECT_EQ(read_text(response), R"({"ok":true})");
    // Readable and writable by the owner alone, unlike the request files here, which others may
    // read.
    EXPECT_EQ((std::filesystem::status(response).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::filesystem::create_directory(approved_ / "sub");
    // The path takes a detour through ".." but ends inside the folder, so it is judged by where it
    // leads and not by its spelling.
    write_vantrell_response(approved_ / "sub" / ".." / "again.response.json", "{}", approved_);
    EXPECT_TRUE(std::filesystem::exists(approved_ / "again.response.json"));
    // One path lies beside the runtime folder and one directly above the approved folder. The
    // refusal has to come before the file is created.
    for (const auto& outside : {folder_ / "a.response.json", approved_.parent_path() / "--hidden.response.json"}) {
        EXPECT_THROW(write_vantrell_response(outside, "{}", approved_), commands::UserError);
        EXPECT_FALSE(std::filesystem::exists(outside));
    }
    // Counts only the top level of the approved folder, where both accepted responses were
    // written.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(approved_))
        files += entry.path().extension() == ".tmp";
    EXPECT_EQ(files, 0) << "no temporary file is left";
}

// The exits the workers ask for, in order.
struct RecordingApp : commands::AppHandle {
    // Called from a worker while the test waits in another thread, so the list is changed under
    // the mutex and the waiter is woken.
    void request_exit(int code) override {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        changed.notify_all();
    }
    void emit_event(std::string_view, std::string_view) override {}
    std::vector<int> wait_for_exit() {
        std::unique_lock lock(mutex);
        // The condition also covers an exit that came before the wait began. After 20 seconds
        // without one the list is returned empty, so the comparison fails and the test does not
        // hang.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return !codes.empty(); });
        return codes;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;
};

TEST_F(VantrellRequest, AProcessStartedForARequestEndsWithWhetherItAnswered) {
    const std::string status = R"({"version":2,"requestId":"s","action":"status"})";
    // The second request lies outside the approved folder, so no answer may be written beside it
    // and the process has to end with 1.
    for (const auto& [path, code] : std::vector<std::pair<std::filesystem::path, int>>{
             {write_request("ok.json", status), 0},
             {write_request("far.json", status, folder_ / "elsewhere"), 1},
         }) {
        // The app and the pool are declared before the requests that use them, so they outlive the
        // test's hold on those.
        RecordingApp app;
        commands::TaskPool pool(2);
        auto requests =
            std::make_shared<VantrellRequests>(app, pool, database_, std::make_shared<testing::RecordingTransport>());
        requests->start(path, true);
        // Comparing the whole list also catches a second exit code recorded by then.
        EXPECT_EQ(app.wait_for_exit(), std::vector<int>{code}) << path;
        // Looked at right after the exit was asked for, so this relies on the response being
        // written first. Asking earlier could end the process before its answer is on disk.
        EXPECT_EQ(std::filesystem::exists(vantrell_response_path(path)), code == 0);
    }
}

} // namespace
} // namespace quill::bridge
