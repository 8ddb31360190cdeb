// The auto-reply pass over seeded incoming mail with a recording send: which messages are answered, how, and what
// the history says afterwards.
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "autoreply/auto_reply_pass.h"
#include "autoreply/history.h"
#include "autoreply_fixture.h"
#include "recording_transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::autoreply {
namespace {

// Runs the whole pass over messages written straight into the database, with a transport that
// records mails instead of sending them. Each test seeds mail and settings, calls the pass, and
// then compares the recorded mails with the history rows and the returned failure lines. A second
// pass over the same database often follows, to show that nothing goes out twice. The launch time
// divides the mail: seeded messages are dated June 2026, after it, and one test adds a message
// from a second before it.
constexpr const char* kLaunchedAt = "2026-01-01T00:00:00+00:00";

class PassTest : public AutoReplyDatabaseTest {
  protected:
    void SetUp() override {
        AutoReplyDatabaseTest::SetUp();
        // The credential store in memory is a member and so exists before SetUp runs, which keeps
        // this password out of the machine's own store.
        secrets::store_smtp_password(1, "pw");
        sql("INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (1, 'h', 'user')");
        // The activation lies years before the seeded mail, so it does not keep a message from
        // being selected.
        sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled, activated_at) "
            "VALUES (1, 'rule', 1, '2020-01-01 00:00:00')");
        // The blanks around the body and the empty subject are deliberate: the tests expect the
        // body trimmed and the subject taken from the incoming message.
        sql("INSERT INTO auto_reply_rules (id, name, conditions_json, translations_json, note_template) VALUES "
            "(7, 'Prices', '[{\"field\":\"subject\",\"operator\":\"contains\",\"value\":\"price\"}]', "
            "'{\"en\":{\"body\":\" Our prices are attached. \",\"subject\":\"\"}}', 'Asked: {{subject}}')");
        sql("INSERT INTO auto_reply_account_rules (smtp_account_id, rule_id) VALUES (1, 7)");
        services_.send = {transport_, [] { return std::chrono::system_clock::now(); }};
        // The wait function returns at once, so pauses between sends cost the tests no time.
        services_.clock = {[] { return std::chrono::system_clock::now(); }, [](std::chrono::milliseconds) {}};
    }
    // An incoming message of account 1 received after the start.
    void incoming(int id, const std::string& sender, const std::string& subject, const std::string& extra_columns = "",
                  const std::string& extra_values = "") {
        // The extra columns and values are appended as they are, so each must begin with a comma
        // and both must name the same number of columns.
        sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, sender_name, subject, "
            "text_body, message_id, reference_ids" +
            extra_columns + ") VALUES (" + std::to_string(id) + ", 1, " + std::to_string(id) +
            ", '2026-06-01T10:00:00+00:00', '" + sender + "', 'Ann', '" + subject + "', 'Hello', '<m" +
            std::to_string(id) + "@example.com>', '<a@example.com>'" + extra_values + ")");
    }
    // Returns one line for each failed message, so an empty list means that none failed. The
    // default stop token can never ask for a stop.
    std::vector<std::string> pass() {
        return process_pending_auto_replies(state_->database_path, kLaunchedAt, {}, services_);
    }
    std::string history(int id) {
        return value("SELECT mode || '/' || action || '/' || status || '/' || detail FROM auto_reply_history "
                     "WHERE incoming_email_id = " +
                     std::to_string(id))
            .value_or("<none>");
    }
    std::string header(const mail::OutgoingEmail& email, const std::string& name) {
        for (const auto& [key, text] : email.extra_headers)
            if (key == name) return text;
        // A marker that differs from the empty text, so a missing header is not taken for an empty
        // one.
        return "<absent>";
    }

    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    // The services and the test share the transport, so what the pass sends can be read here
    // afterwards.
    std::shared_ptr<testing::RecordingTransport> transport_ = std::make_shared<testing::RecordingTransport>();
    AutoReplyServices services_;
};

TEST_F(PassTest, ARuleAnswerIsMarkedRecordedNotedAndNeverSentTwice) {
    // The contact must exist for the note to have a place, and its empty notes let the test find
    // what the pass adds.
    sql("INSERT INTO contacts (email, notes, consent_source) VALUES ('ann@example.com', '', 'form')");
    incoming(1, "ann@example.com", "Price list?");
    EXPECT_TRUE(pass().empty());
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 1u);
    const mail::OutgoingEmail& email = sent[0].email;
    EXPECT_EQ(email.to_email, "ann@example.com");
    // The rule matched although it looks for "price" in lower case. Its own subject is empty, so
    // the answer takes the incoming one with "Re: " before it.
    EXPECT_EQ(email.subject, "Re: Price list?");
    EXPECT_EQ(email.text_body, "Our prices are attached.");
    EXPECT_EQ(header(email, "Auto-Submitted"), "auto-replied");
    EXPECT_EQ(header(email, "In-Reply-To"), "<m1@example.com>");
    // The thread is carried on by adding the message's own id to the references it came with.
    EXPECT_EQ(header(email, "References"), "<a@example.com> <m1@example.com>");
    EXPECT_EQ(history(1), "rule/reply/sent/Rule-based reply sent");
    EXPECT_EQ(value("SELECT rule_id FROM auto_reply_history"), "7");
    // In the note the placeholder is filled in, unlike in the answer itself. The text is searched
    // for and not compared as a whole, because something ending in "]" stands before it.
    EXPECT_NE(value("SELECT notes FROM contacts")->find("] Asked: Price list?"), std::string::npos);

    // The message is still in the database, so only what the first pass left behind keeps the
    // second from answering it.
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(transport_->sent().size(), 1u);
}

TEST_F(PassTest, ARuleAnswerGoesOutAsWrittenWithoutPlaceholdersFilled) {
    // The subject is not empty here, so it is used as it stands and without "Re: ".
    sql("UPDATE auto_reply_rules SET translations_json = "
        "'{\"en\":{\"subject\":\"Code {{email}}\",\"body\":\"Code {{email}} / {{first_name}} {{unknown}}\"}}'");
    // Neither a stored contact nor an unknown sender gets their data put into the answer.
    sql("INSERT INTO contacts (email, first_name, consent_source) VALUES ('ann@example.com', 'Ann', 'form')");
    incoming(1, "ann@example.com", "price");
    incoming(2, "literal@cust.example", "price");
    EXPECT_TRUE(pass().empty());
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& message : sent) {
        EXPECT_EQ(message.email.subject, "Code {{email}}") << message.email.to_email;
        EXPECT_EQ(message.email.text_body, "Code {{email}} / {{first_name}} {{unknown}}") << message.email.to_email;
    }
    // The copies of sent mail are kept in incoming_emails too and differ from received mail by
    // their folder.
    EXPECT_EQ(number("SELECT count(*) FROM incoming_emails WHERE local_folder = 'sent' AND subject = 'Code {{email}}' "
                     "AND text_body = 'Code {{email}} / {{first_name}} {{unknown}}'"),
              2)
        << "the Sent copies hold what left";
}

TEST_F(PassTest, MailThatIsNeverSelectedGetsNoRow) {
    sql("INSERT INTO blocked_inbox_senders (email) VALUES ('blocked@example.com')");
    // The block is stored in lower case, so this message is left out only if letter case is
    // ignored.
    incoming(1, "Blocked@example.com", "price");
    incoming(2, "owner@example.org", "price");
    // This sender is the IMAP user name from SetUp, which has no "@".
    incoming(3, "user", "price");
    incoming(4, "ann@example.com", "price", ", local_folder", ", 'spam'");
    incoming(5, "ann@example.com", "price", ", local_folder", ", 'sent'");
    // Written out in full because the helper uses a fixed date. This one is a single second before
    // the launch time.
    sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, subject) VALUES "
        "(6, 1, 6, '2025-12-31T23:59:59+00:00', 'early@example.com', 'price')");
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(transport_->sent().empty());
    // Mail that is not selected leaves no trace, unlike a skipped message, which gets a row with
    // its reason.
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_history"), 0);
    // With existing mail processed, the one received before the start is answered.
    sql("UPDATE settings SET auto_reply_process_existing_on_startup = 1");
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(history(6), "rule/reply/sent/Rule-based reply sent");
}

TEST_F(PassTest, SkipsAreRecordedWithTheirReasons) {
    incoming(1, "ann@example.com", "Hello there");
    // The subject would match the rule, so the reason recorded below shows that the sender is
    // judged before the rules are.
    incoming(2, "noreply@example.com", "price");
    incoming(3, "bob@example.com", "price");
    sql("UPDATE incoming_emails SET text_body = 'Stop.' WHERE id = 3");
    sql("INSERT INTO unsubscribe_events (incoming_email_id, smtp_account_id, sender_email) "
        "VALUES (3, 1, 'bob@example.com')");
    // The conditions are cut-off JSON. The rule stands beside the working one and must neither
    // match nor end the pass.
    sql("INSERT INTO auto_reply_rules (id, name, conditions_json) VALUES (8, 'Damaged', '[{')");
    sql("INSERT INTO auto_reply_account_rules (smtp_account_id, rule_id) VALUES (1, 8)");
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(transport_->sent().empty()) << "a damaged rule answers nothing";
    EXPECT_EQ(history(1), "rule/skip/skipped/No rule matched");
    EXPECT_EQ(history(2), "rule/skip/skipped/Automated or no-reply sender");
    EXPECT_EQ(history(3), "rule/skip/skipped/Unsubscribe request");
}

TEST_F(PassTest, SendFailuresAreRoutedByTheirKind) {
    incoming(1, "ann@example.com", "price");
    incoming(2, "bob@example.com", "price");
    // The failures are used up in order, one for each send, so the first message gets the 451 and
    // the second the 550.
    transport_->fail_next("SMTP delivery failed: 451 busy", true);
    transport_->fail_next("SMTP delivery failed: 550 no such user", false);
    // The first failure does not end the pass, and each line begins with the sender's address.
    EXPECT_EQ(pass(), (std::vector<std::string>{"ann@example.com: SMTP delivery failed: 451 busy",
                                                "bob@example.com: SMTP delivery failed: 550 no such user"}));
    EXPECT_EQ(value("SELECT error_kind FROM auto_reply_history WHERE incoming_email_id = 1"), "transient");
    EXPECT_EQ(value("SELECT error_kind FROM auto_reply_history WHERE incoming_email_id = 2"), "permanent");
}

TEST_F(PassTest, ALostHistoryUpdateNeverLeadsToASecondSend) {
    incoming(1, "ann@example.com", "price");
    // The trigger stops only the update that marks the mail as sent. The claim still goes through,
    // so the row stays at processing although the mail has left.
    sql("CREATE TRIGGER lose BEFORE UPDATE ON auto_reply_history WHEN NEW.status IN ('sent', 'sent_with_warning') "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_TRUE(pass().empty()) << "a lost update is a warning, not a failure";
    ASSERT_EQ(transport_->sent().size(), 1u);
    sql("DROP TRIGGER lose");
    // Ten minutes is past the five-minute limit, so the row alone would allow a takeover.
    // Something other than the row has to prevent the second send.
    sql("UPDATE auto_reply_history SET processing_started_at = datetime('now', '-10 minutes')");
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(transport_->sent().size(), 1u);
}

TEST_F(PassTest, ASenderCountThatCannotBeReadSendsNothingAndWritesNoRow) {
    // The history keeps its rows but the count's column is gone, so only the safety count fails.
    sql("ALTER TABLE auto_reply_history RENAME COLUMN sent_at TO sent_on");
    incoming(1, "ann@example.com", "price");
    // The message is neither answered nor reported as failed, and without a row nothing marks it
    // as dealt with.
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(transport_->sent().empty());
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_history"), 0);
}

TEST_F(PassTest, TwoPassesTogetherAnswerEachMessageOnce) {
    for (int id = 1; id <= 10; ++id)
        incoming(id, "sender" + std::to_string(id) + "@example.com", "price");
    // Both passes share the transport and the database, so the totals below cover the two
    // together. Which pass answers which message is left open.
    std::thread first([&] { pass(); });
    std::thread second([&] { pass(); });
    first.join();
    second.join();
    EXPECT_EQ(transport_->sent().size(), 10u);
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_history WHERE status = 'sent'"), 10);
}

TEST_F(PassTest, OffHoursAnswerAndInvalidSettingsEndThePass) {
    // Business only on another weekday than today, so the pass runs in off-hours now.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_wday counts Sunday as 0, while the settings use 7.
    const int today = local.tm_wday == 0 ? 7 : local.tm_wday;
    // Gives the following day and wraps at the end of the week: 3 becomes 4, and 7 becomes 1. The
    // default window does not cross midnight, so it cannot reach into today.
    const int other = today % 7 + 1;
    sql("UPDATE settings SET off_hours_auto_reply_enabled = 1, off_hours_business_days_json = '[" +
        std::to_string(other) + "]'");
    // The subject matches no rule, so this answer can come only from the off-hours settings.
    incoming(1, "ann@example.com", "Anything");
    incoming(2, "ann@example.com", "Again");
    EXPECT_TRUE(pass().empty());
    ASSERT_EQ(transport_->sent().size(), 1u);
    EXPECT_EQ(header(transport_->sent()[0].email, "Auto-Submitted"), "auto-replied");
    EXPECT_EQ(history(1), "off_hours/reply/sent/Off-hours reply sent");
    // The second message is from the same sender, so the answer just sent already rules out
    // another.
    EXPECT_EQ(history(2), "off_hours/skip/skipped/Off-hours reply already sent to this sender in the last 24 hours");

    // The settings are read before a message is handled, so this bad time ends the pass with an
    // exception and the new message gets no row.
    sql("UPDATE settings SET off_hours_business_start = 'nine'");
    incoming(30, "bob@example.com", "Hi"); // past the Sent copy's row
    EXPECT_THROW(pass(), commands::UserError);
    EXPECT_EQ(history(30), "<none>");
}

TEST_F(PassTest, AStopRequestEndsThePassBetweenMessages) {
    incoming(1, "ann@example.com", "price");
    std::stop_source stop;
    // The stop is asked for before the pass begins, so it has to be noticed before the first
    // message and not only after it.
    stop.request_stop();
    EXPECT_TRUE(process_pending_auto_replies(state_->database_path, kLaunchedAt, stop.get_token(), services_).empty());
    EXPECT_TRUE(transport_->sent().empty());
}

} // namespace
} // namespace quill::autoreply
