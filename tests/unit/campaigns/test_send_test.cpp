// The campaign's test message: the checks before it, the message itself, and what is recorded after it.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaigns/commands.h"
#include "database_command_test.h"
#include "recording_transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

namespace quill::campaigns {
namespace {

using nlohmann::json;

// The reply text that a successful send through the recording transport is expected to leave in
// the campaign's event.
const std::string kOk = mail::reply_code_text(250);
// Stops before the attribute's value, so a test can find where the footer starts without fixing
// that value.
const std::string kFooterStart = "<div data-quillstone-unsubscribe-footer=";

// Sets up one reviewed campaign and seven SMTP accounts. Account 1 is fully usable, and the others
// each depart from it in one respect that a test needs. Messages go to transport_, which records
// them, so a test can compare what was sent with what the command then wrote to the database.
class TestSend : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_, transport_);
        // Several values are uneven so that handling shows. The sender of account 1 has capitals
        // and a trailing space, the text signature starts with a newline, and "b.pdf" is inserted
        // before "a.txt" so that insertion order differs from name order. Account 4 has no row in
        // campaign_smtp_accounts, while account 2 has one that is disabled.
        sql(R"(
INSERT INTO email_lists (id, name) VALUES (1, 'L');
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_active, is_verified)
    VALUES (1, 'Main', '127.0.0.1', 25, 'none', 'u', 'News@Example.ORG ', 'o@example.org', 1, 1),
           (2, 'Disabled here', 'h', 25, 'none', 'u', 'b@example.org', 'o@example.org', 1, 1),
           (3, 'Unverified', 'h', 25, 'none', 'u', 'c@example.org', 'o@example.org', 1, 0),
           (4, 'Not selected', 'h', 25, 'none', 'u', 'd@example.org', 'o@example.org', 1, 1),
           (5, 'No password', 'h', 25, 'none', 'u', 'e@example.org', 'o@example.org', 1, 1),
           (6, 'No domain', 'h', 25, 'none', 'u', 'local-only', 'o@example.org', 1, 1),
           (7, 'Inactive', 'h', 25, 'none', 'u', 'g@example.org', 'o@example.org', 0, 1);
INSERT INTO campaigns (id, name, subject, list_id, message_format, html_body, text_body, signature_html,
                       signature_text, status, reviewed_at, unsubscribe_enabled)
    VALUES (1, 'Spring', 'Hello {{first_name}}', 1, 'html', '<p>{{company}} {{email}}</p>', 'Hi {{first_name}}',
            '<i>S</i>', '
-- S', 'reviewed', '2026-01-01 00:00:00', 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled)
    VALUES (1, 1, 1), (1, 2, 0), (1, 3, 1), (1, 5, 1), (1, 6, 1), (1, 7, 1);
INSERT INTO campaign_attachments (campaign_id, filename, content_type, size_bytes, data)
    VALUES (1, 'b.pdf', 'application/pdf', 3, x'010203'), (1, 'a.txt', 'text/plain', 2, x'6869');
UPDATE settings SET language = 'en', unsubscribe_monitoring_enabled = 1,
    unsubscribe_footers_json = '{"en": "Reply STOP.", "ms": "Balas STOP."}' WHERE id = 1;
)");
        // Account 5 is left out: it is selected, active and verified, so the missing password is
        // the one thing that stops it.
        for (int id : {1, 2, 3, 4, 6, 7})
            secrets::store_smtp_password(id, "pw");
    }

    // The default recipient has a leading space and a capital letter, which shows where the
    // address is kept as typed and where it is normalized.
    json input(std::int64_t account = 1, std::string recipient = " Tester@Example.com") {
        return {{"input", {{"campaignId", 1}, {"smtpAccountId", account}, {"recipient", recipient}}}};
    }
    json send(std::int64_t account = 1, std::string recipient = " Tester@Example.com") {
        return run_json("test_send_campaign", input(account, std::move(recipient)));
    }
    std::string refusal(std::int64_t account = 1, std::string recipient = "t@example.com") {
        return failure_of("test_send_campaign", input(account, std::move(recipient)));
    }
    // Opens a connection of its own, so it sees what the command has committed. Values of the
    // first column are joined with commas in row order, a null reads as NULL, and a query without
    // rows gives an empty string.
    std::string scalar(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare(query);
        std::string out;
        while (q.step()) {
            if (!out.empty()) out += ",";
            out += q.is_null(0) ? "NULL" : q.column<std::string>(0);
        }
        return out;
    }
    // Nothing went out and nothing was written.
    void expect_untouched(const std::string& status = "reviewed") {
        EXPECT_TRUE(transport_->sent().empty());
        EXPECT_EQ(scalar("SELECT count(*) FROM smtp_usage_events"), "0");
        EXPECT_EQ(scalar("SELECT count(*) FROM campaign_events"), "0");
        // Joining with a null gives null in SQL, so coalesce is needed to keep the status readable
        // when no test time is set.
        EXPECT_EQ(scalar("SELECT status || ':' || coalesce(test_sent_at, '-') FROM campaigns WHERE id = 1"),
                  status + ":-");
    }

    // Keeps passwords in memory. As a member it exists before SetUp stores the first one.
    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    // The recording fake, which can also stop as a broken send would, or let the test act while a message is out.
    struct FakeTransport : testing::RecordingTransport {
        bool throw_next = false;
        std::function<void()> during_send;
        mail::SendResult send(const mail::SmtpServer& server, const mail::OutgoingEmail& email) override {
            // The exchange clears the flag before throwing, so exactly one send breaks and the
            // next one works again.
            if (std::exchange(throw_next, false)) throw std::runtime_error("boom");
            // Runs after the command has made its checks and before the send returns, which lets a
            // test change the database in between.
            if (during_send) during_send();
            return RecordingTransport::send(server, email);
        }
    };
    std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
};

TEST_F(TestSend, SendsTheCampaignAsARecipientWouldSeeItAndRecordsTheTest) {
    const json campaign = send();
    // A successful test takes a reviewed campaign back to draft and clears its review time, so it
    // has to be reviewed again.
    EXPECT_EQ(campaign["status"], "draft");
    EXPECT_TRUE(campaign["reviewedAt"].is_null());
    EXPECT_TRUE(campaign["testSentAt"].is_string());

    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 1u);
    const mail::OutgoingEmail& e = sent[0].email;
    EXPECT_EQ(sent[0].server.password, "pw");
    // The message carries the address as typed, with its leading space.
    EXPECT_EQ(e.to_email, " Tester@Example.com");
    EXPECT_FALSE(e.recipient_name.has_value());
    EXPECT_TRUE(e.cc_emails.empty());
    EXPECT_EQ(e.subject, "[Quillstone test] Hello Preview");
    // The part before the footer is the body followed directly by the signature. The two spaces
    // after "Quillstone" are the one in the template and the one that starts the recipient.
    EXPECT_EQ(e.html_body.substr(0, e.html_body.find(kFooterStart)), "<p>Quillstone  Tester@Example.com</p><i>S</i>");
    EXPECT_NE(e.html_body.find("Reply STOP.</div>"), std::string::npos);
    // The line break before "-- S" is the signature's own, and a blank line sets off the footer.
    // Its wording is the "en" entry, matching the language in settings.
    EXPECT_EQ(e.text_body, "Hi Preview\n-- S\n\nReply STOP.");
    ASSERT_EQ(e.attachments.size(), 2u);
    // Attachments keep their insertion order; sorted by name, "a.txt" would come first.
    EXPECT_EQ(e.attachments[0].filename, "b.pdf");
    EXPECT_EQ(e.attachments[0].data, "\x01\x02\x03");
    EXPECT_EQ(e.attachments[1].data, "hi");
    ASSERT_TRUE(e.message_id.has_value());
    EXPECT_TRUE(std::regex_match(*e.message_id, std::regex("quillstone\\.test\\.[0-9a-f-]{36}@example\\.org")))
        << *e.message_id;

    // Usage is recorded under the trimmed, lowercase address, whereas the event below quotes the
    // address as typed.
    EXPECT_EQ(scalar("SELECT smtp_account_id || ':' || usage_type || ':' || recipient FROM smtp_usage_events"),
              "1:test:tester@example.com");
    EXPECT_EQ(scalar("SELECT event_type || '|' || detail FROM campaign_events WHERE campaign_id = 1"),
              "test_sent|Test message sent to  Tester@Example.com. SMTP response: " + kOk);
}

TEST_F(TestSend, RefusesBeforeSendingAnything) {
    struct Case {
        std::string name;
        std::int64_t account;
        std::string recipient;
        std::string sentence;
    };
    const std::string not_selected = "Choose one of this campaign's selected SMTP accounts.";
    const std::string unusable = "The selected SMTP account must be active and verified.";
    // An account that is disabled for the campaign, not linked to it or nonexistent gets the same
    // sentence. The second sentence is for accounts that are selected but inactive or unverified.
    const std::vector<Case> cases = {
        {"no at sign", 1, "tester.example.com", "Enter a valid test recipient email address."},
        {"disabled in the campaign", 2, "t@example.com", not_selected},
        {"not selected", 4, "t@example.com", not_selected},
        {"unknown account", 99, "t@example.com", not_selected},
        {"unverified", 3, "t@example.com", unusable},
        {"inactive", 7, "t@example.com", unusable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.account, c.recipient), c.sentence) << c.name;
    }
    // The default arguments name a usable account and a valid recipient, so the status alone
    // causes these refusals.
    for (const std::string status : {"paused", "scheduled", "running", "completed", "cancelled"}) {
        sql("UPDATE campaigns SET status = '" + status + "'");
        EXPECT_EQ(refusal(), "Test sends are only available before a campaign is queued.") << status;
    }
    // Restores the status that expect_untouched compares with. The counts and the test time are
    // not reset, so they cover all the refusals above.
    sql("UPDATE campaigns SET status = 'reviewed'");
    expect_untouched();
}

TEST_F(TestSend, ReadFailuresAreTheCommandsError) {
    // Only rules out success, leaving the wording of the credential error open.
    EXPECT_NE(refusal(5), "<no failure>") << "no stored password";
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the database's own wording free.
    EXPECT_EQ(
        failure_of("test_send_campaign", {{"input", {{"campaignId", 9}, {"smtpAccountId", 1}, {"recipient", "a@b"}}}})
            .rfind("Unable to read the campaign: ", 0),
        0u);
    expect_untouched();
}

TEST_F(TestSend, APlainCampaignOrMonitoringOffGivesThoseParts) {
    sql("UPDATE campaigns SET message_format = 'plain'");
    send();
    // The second send starts from a draft, so a campaign need not be reviewed to be tested. With
    // monitoring off, neither part gets a footer.
    sql("UPDATE campaigns SET message_format = 'html', status = 'draft'; "
        "UPDATE settings SET unsubscribe_monitoring_enabled = 0");
    send();
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].email.html_body, "");
    EXPECT_EQ(sent[0].email.text_body, "Hi Preview\n-- S\n\nReply STOP.");
    EXPECT_EQ(sent[1].email.html_body, "<p>Quillstone  Tester@Example.com</p><i>S</i>");
    EXPECT_EQ(sent[1].email.text_body, "Hi Preview\n-- S");
}

TEST_F(TestSend, ASenderWithoutADomainUsesTheLocalOne) {
    // The sender of account 6 is "local-only", which has no at sign to take a domain from.
    send(6);
    EXPECT_TRUE(std::regex_match(*transport_->sent().at(0).email.message_id,
                                 std::regex("quillstone\\.test\\.[0-9a-f-]{36}@quillstone\\.local")));
}

TEST_F(TestSend, AFailedSendRecordsNothing) {
    // A failure that the transport reports reaches the caller word for word, while an exception
    // thrown by it is caught and given a prefix.
    transport_->fail_next("SMTP delivery failed: 550 mailbox unavailable");
    EXPECT_EQ(refusal(), "SMTP delivery failed: 550 mailbox unavailable");
    transport_->throw_next = true;
    EXPECT_EQ(refusal(), "The SMTP test worker stopped unexpectedly: boom");
    EXPECT_EQ(scalar("SELECT count(*) FROM smtp_usage_events"), "0");
    // All three values are those from SetUp: neither failure cost the campaign its review.
    EXPECT_EQ(scalar("SELECT status || ':' || coalesce(test_sent_at, '-') || ':' || coalesce(reviewed_at, '-') "
                     "FROM campaigns"),
              "reviewed:-:2026-01-01 00:00:00");
}

TEST_F(TestSend, ACampaignQueuedWhileTheTestWasOutIsNotTurnedBackIntoADraft) {
    // The campaign starts running while the message is out, after its status was found acceptable.
    // Writing "draft" now would undo that, so the command has to look at the status again when it
    // records the test.
    transport_->during_send = [&] { sql("UPDATE campaigns SET status = 'running'"); };
    const json campaign = send();
    EXPECT_EQ(campaign["status"], "running");
    EXPECT_TRUE(campaign["testSentAt"].is_null());
    // The message did go out, so usage and event are recorded even though the campaign row is left
    // alone.
    EXPECT_EQ(scalar("SELECT count(*) FROM smtp_usage_events"), "1");
    EXPECT_EQ(scalar("SELECT event_type FROM campaign_events"), "test_sent");
}

TEST_F(TestSend, AnUncountedTestSaysItWasSent) {
    // The trigger makes the usage insert fail at a point where the message can no longer be called
    // back, so the error has to say that it was sent.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON smtp_usage_events BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_EQ(refusal(), "The test was sent, but SMTP usage could not be recorded: disk full");
    EXPECT_EQ(transport_->sent().size(), 1u);
    // The failed recording leaves the campaign as it was, still reviewed.
    EXPECT_EQ(scalar("SELECT status FROM campaigns"), "reviewed");
}

} // namespace
} // namespace quill::campaigns
