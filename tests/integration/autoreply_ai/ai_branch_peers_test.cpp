// The AI branch of the auto-reply pass against real peers (peers.py): the provider's decision, the answer as the
// SMTP peer receives it, the history row, the contact note and the contact-sync pass after it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "autoreply/ai_branch.h"
#include "autoreply/ai_prompts.h"
#include "autoreply/auto_reply_pass.h"
#include "autoreply/resources.h"
#include "contacts/follow_ups.h"
#include "core/https_client.h"
#include "database_command_test.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "temp_folder.h"

namespace quill::autoreply {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unset variable reads as an empty string, because building a std::string from a null pointer
// is undefined. The skip check in SetUp relies on this.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Binary mode keeps the CRLF line ends of a stored mail as they are.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class AiBranchPeers : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so without a provider address the database is not set up,
        // the spool is not touched and the test body does not run.
        if (env("AI_TEST_ORIGIN").empty()) GTEST_SKIP() << "run through peers.py";
        DatabaseCommandTest::SetUp();
        // The spool folder is shared by the whole run, so it is emptied here; otherwise received()
        // would also return the mails of earlier tests.
        for (const auto& entry : fs::directory_iterator(env("SMTP_TEST_SPOOL")))
            fs::remove(entry.path());
        // The fixed id 1 ties together the account, its password, its settings, its agent link and
        // every incoming mail below.
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
            "verification_recipient, is_active, is_verified) VALUES (1, 'Support', '127.0.0.1', " +
            env("SMTP_TEST_PORT") + ", 'none', 'sender', 'support@example.org', 'Support', 'o@example.org', 1, 1)");
        secrets::store_smtp_password(1, "s3cret");
        secrets::store_integration_credential(secrets::kAiApiKeyUser, env("AI_TEST_KEY"));
        sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled, activated_at) "
            "VALUES (1, 'ai', 1, '2020-01-01 00:00:00')");
        // Agent id 3 is repeated in add_file() and in the expected history, so all of them must
        // change together.
        sql("INSERT INTO auto_reply_agents (id, name, description, prompt, allowed_topics, default_language, "
            "context_messages) VALUES (3, 'Sales', 'Prices and plans', 'Answer price questions.', 'price', 'en', 5)");
        sql("INSERT INTO auto_reply_account_agents (smtp_account_id, agent_id) VALUES (1, 3)");
        sql("INSERT INTO contacts (email, notes, consent_source) VALUES ('ann@example.com', 'Met at the fair', "
            "'form')");
        // The knowledge file is expected as text inside the prompt, while the attachment is listed
        // there by name and its bytes travel in the mail.
        add_file("faq.md", "Prices start at 10 EUR a month.", "knowledge");
        add_file("Price list.pdf", "%PDF-1.4 price list", "attachment");
        // An earlier mail far too long for a prompt as it stands.
        sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, subject, text_body) "
            "VALUES (1, 1, 1, '2025-12-01T10:00:00+00:00', 'ann@example.com', 'Long story', "
            "replace(hex(zeroblob(200000)), '0', 'x'))");
    }
    // Writes the file to a scratch folder first, because the import takes a path. The owner is
    // always agent 3, whose row SetUp inserts before calling this.
    void add_file(const std::string& name, const std::string& bytes, const std::string& kind) {
        std::ofstream(files_ / name, std::ios::binary) << bytes;
        import_auto_reply_resource_file(state_->database_path, "agent", 3, (files_ / name).string(), kind);
    }
    void incoming(int id, const std::string& subject) {
        sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, sender_name, subject, "
            "text_body, message_id) VALUES (" +
            std::to_string(id) + ", 1, " + std::to_string(id) +
            ", '2026-06-01T10:00:00+00:00', 'ann@example.com', "
            "'Ann', '" +
            subject + "', 'What is the price of the yearly plan?', '<q" + std::to_string(id) + "@example.com>')");
    }
    std::vector<std::string> pass(const std::string& scenario, std::chrono::milliseconds total = 30s) {
        AutoReplyServices services = default_auto_reply_services();
        // Counts the call and still runs the real sync. It is set before the branch is built from
        // these services, so the branch is given the counting version.
        services.contact_sync = [this](const fs::path& database) {
            ++contact_syncs_;
            return contacts::run_contact_sync_reporting(database);
        };
        ai::ServiceEndpoints endpoints;
        endpoints.openai = env("AI_TEST_ORIGIN") + "/" + scenario;
        endpoints.limits.total = total;
        services.ai = std::make_shared<GuardedAiBranch>(services, endpoints);
        return process_pending_auto_replies(state_->database_path, "2026-01-01T00:00:00+00:00", {}, services);
    }
    std::string history(int id) {
        return value("SELECT action || '/' || status || '/' || coalesce(nullif(error_kind, ''), '-') || '/' || "
                     "attempt_count || '/' || detail FROM auto_reply_history WHERE incoming_email_id = " +
                     std::to_string(id))
            .value_or("<none>");
    }
    // Gives the first column of the first row; no row and a null value both come back as nullopt.
    // Each call opens the database anew.
    std::optional<std::string> value(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto s = db.prepare(query);
        if (!s.step() || s.is_null(0)) return std::nullopt;
        return s.column<std::string>(0);
    }
    // The messages the peer accepted during this test (it numbers them across the whole run).
    std::vector<std::string> received() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(env("SMTP_TEST_SPOOL")))
            if (entry.path().extension() == ".eml") files.push_back(entry.path());
        // Directory iteration has no defined order, so the paths are sorted to make the result
        // repeatable.
        std::sort(files.begin(), files.end());
        std::vector<std::string> messages;
        for (const auto& file : files)
            messages.push_back(read_file(file));
        return messages;
    }
    // What the provider stand-in received last for the scenario.
    nlohmann::json last_request(const std::string& scenario) {
        core::HttpsRequest request;
        request.url = env("AI_TEST_ORIGIN") + "/_last?path=/" + scenario + "/v1/chat/completions";
        const auto answer = core::HttpsClient().send(request);
        // Becomes a JSON null, which the caller's is_object() check turns into a plain test
        // failure.
        if (answer.status != 200) return nullptr;
        return nlohmann::json::parse(nlohmann::json::parse(answer.body)["body"].get<std::string>());
    }

    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    testing::TempFolder files_{"ai-branch-files"};
    // GoogleTest builds a new fixture for each test, so this starts at zero and adds up over the
    // passes of one test.
    int contact_syncs_ = 0;
};

TEST_F(AiBranchPeers, AGuardedReplyLeavesWithItsAttachmentAndItsNoteIsSynced) {
    incoming(2, "Price question");
    EXPECT_TRUE(pass("reply").empty());

    const auto messages = received();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& mail = messages[0];
    EXPECT_NE(mail.find("Subject: Re: Price question"), std::string::npos);
    EXPECT_NE(mail.find("Auto-Submitted: auto-replied"), std::string::npos);
    EXPECT_NE(mail.find("In-Reply-To: <q2@example.com>"), std::string::npos);
    EXPECT_NE(mail.find("Our price list is attached."), std::string::npos);
    EXPECT_NE(mail.find("Best regards {{email}}"), std::string::npos) << "the answer goes out as written";
    EXPECT_NE(mail.find("Price list.pdf"), std::string::npos);
    // This is the base64 form of "%PDF-1.4 price list". Its 19 bytes give 28 characters, short
    // enough to stay on one MIME line, so a plain search finds it.
    EXPECT_NE(mail.find("JVBERi0xLjQgcHJpY2UgbGlzdA=="), std::string::npos) << "the attachment's bytes";
    EXPECT_EQ(history(2), "reply/sent/-/1/AI reply sent by the best routing match");
    // The history holds the attachment name in lower case, while the mail above carries it as
    // imported.
    EXPECT_EQ(value("SELECT agent_id || ' ' || attachment_names_json || ' ' || reply_subject FROM auto_reply_history"),
              "3 [\"price list.pdf\"] Re: Price question");

    const std::string notes = value("SELECT notes FROM contacts").value_or("");
    // The time in the note changes with every run, so only the text before and after it is
    // compared.
    EXPECT_EQ(notes.rfind("Met at the fair\n[Auto reply suggestion \u00b7 ", 0), 0u) << notes;
    EXPECT_TRUE(notes.ends_with(" UTC] Would like a yearly plan")) << "the note on one line: " << notes;
    EXPECT_EQ(contact_syncs_, 1) << "a contact-sync pass after the note";

    // What the provider was asked: the fixed rules, and a prompt with the knowledge, the files and the long earlier
    // mail cut down to fit.
    const nlohmann::json request = last_request("reply");
    ASSERT_TRUE(request.is_object());
    EXPECT_EQ(request["messages"][0]["content"], std::string(kAutoReplySystemPrompt));
    const auto prompt = request["messages"][1]["content"].get<std::string>();
    // The earlier mail is 200000 zero bytes written as hex, which makes 400000 characters. It
    // alone would exceed this limit, so the check fails unless it is shortened.
    EXPECT_LE(prompt.size(), 300'000u);
    EXPECT_NE(prompt.find("MANAGED KNOWLEDGE:\n\n### faq.md\nPrices start at 10 EUR a month."), std::string::npos);
    // The run of x directly after the subject shows that shortening keeps the beginning of the
    // long mail.
    EXPECT_NE(prompt.find("AVAILABLE ATTACHMENTS:\nPrice list.pdf\n\nPREVIOUS CONVERSATION (oldest first):\n"
                          "Customer | Long story\nxxx"),
              std::string::npos);
    EXPECT_NE(prompt.find("\n\nCURRENT EMAIL\nFrom: Ann <ann@example.com>\nSubject: Price question\nBody:\n"),
              std::string::npos);
}

TEST_F(AiBranchPeers, SkipsGuardFailuresAndUnknownFilesSendNothing) {
    // Here row is the expected history() string and line is what pass() reports, left empty where
    // no line is expected.
    const struct {
        std::string scenario, row, line;
    } cases[] = {
        {"skip", "skip/skipped/-/1/AI chose not to reply", ""},
        {"leak",
         "error/failed/permanent/1/The AI reply failed the Quillstone confidentiality safeguard and was not "
         "sent.",
         "ann@example.com: The AI reply failed the Quillstone confidentiality safeguard and was not sent."},
        // Its words read as transient, and rightly: the next decision may name the agent's own files.
        {"unknown-file", "error/failed/transient/1/One or more AI-selected attachments are missing or unavailable.",
         "ann@example.com: One or more AI-selected attachments are missing or unavailable."},
    };
    // Incremented before use, so the cases get mails 11, 12 and 13, each with a history row of its
    // own.
    int id = 10;
    for (const auto& c : cases) {
        incoming(++id, "Price question");
        const auto lines = pass(c.scenario);
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(history(id), c.row) << c.scenario;
    }
    // Checked once after all the cases: none of them may have sent a mail, changed the contact's
    // note or started a sync.
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(value("SELECT notes FROM contacts"), "Met at the fair");
    EXPECT_EQ(contact_syncs_, 0);
}

TEST_F(AiBranchPeers, AProviderTimeOutIsRetriedOnceDue) {
    incoming(2, "Price question");
    // The one-second total limit makes the provider call time out without a long wait.
    const auto lines = pass("slow", 1s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ann@example.com: Unable to reach OpenAI: ", 0), 0u) << lines[0];
    // The first 26 characters end at the "U" of "Unable", which leaves out the varying transport
    // message.
    EXPECT_EQ(history(2).substr(0, 26), "error/failed/transient/1/U");
    EXPECT_TRUE(received().empty());

    // Moves the retry time into the past instead of waiting for it.
    sql("UPDATE auto_reply_history SET next_attempt_at = datetime('now', '-1 second')");
    EXPECT_TRUE(pass("reply").empty());
    // The attempt count is now 2 in the row that held the failure, so the retry updates that row.
    EXPECT_EQ(history(2), "reply/sent/-/2/AI reply sent by the best routing match");
    EXPECT_EQ(received().size(), 1u);
}

} // namespace
} // namespace quill::autoreply
