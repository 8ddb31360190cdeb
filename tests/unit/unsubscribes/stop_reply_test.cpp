/*
 * Checks how a mail reply saying STOP turns into an unsubscribe. The first two tests need no
 * database: they cover picking the reply's own text, judging whether it is a lone STOP, and
 * collecting the message ids it refers to. The others seed a database, build a reply and pass it
 * to process_unsubscribe_reply, then compare both the outcome and the rows left in the tables.
 * Replies are attributed to a delivery by message id first and by the sender's recent mail second,
 * and many expectations depend on which route decided.
 */
#include "unsubscribes/stop_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/errors.h"
#include "storage/database.h"
#include "storage/sqlite.h"
#include "temp_folder.h"

namespace quill::unsubscribes {
namespace {

TEST(StopReply, OnlyAStandaloneStopAboveTheQuoteCounts) {
    struct Case {
        const char* text;
        bool stop;
    };
    // Full stops, exclamation marks and commas may follow the word, even after a space, but "STOP!
    // ." with a gap between the marks fails, as does a question mark. Text below a recognised
    // quote or signature line is ignored. An "On ..." line counts as such only when "wrote:" ends
    // the same line, and a row of underscores does not count.
    const std::vector<Case> plain = {
        {"STOP", true},
        {"Stop.", true},
        {"stop!!", true},
        {"STOP ,", true},
        {"  STOP\r\n", true},
        {"STOP please", false},
        {"Please stop", false},
        {"S T O P", false},
        {"STOP?", false},
        {"STOP! .", false},
        {"STOP\n\n> On Monday you wrote:\n> hello", true},
        {"STOP\r\n--\r\nJane Doe\r\nAcme", true},
        {"STOP\nSent from my phone", true},
        {"STOP\n-----Original Message-----\nFrom: x", true},
        {"STOP\nFrom: Shop <news@shop.test>", true},
        {"STOP\nOn Mon, 1 Jun 2026, Shop wrote:\nold text", true},
        {"STOP\nThanks", false},
        {"STOP\nOn Mon, 1 Jun 2026, Shop\nwrote:\n> old", false},
        {"STOP\n________________________________\nFrom: Shop", false},
        {"", false},
    };
    for (const Case& c : plain) {
        UnsubscribeReply reply;
        reply.text_body = c.text;
        reply.has_text_body = true;
        // This HTML is no STOP, so the true cases above hold only if the plain text body is
        // preferred.
        reply.html_body = "<p>anything</p>";
        EXPECT_EQ(is_standalone_stop(reply_text_of(reply)), c.stop) << c.text;
    }
    // With no text body set, the HTML decides. Quote containers such as gmail_quote, blockquote
    // and divRplyFwdMsg end the reply, &nbsp; counts as blank, and a tag cut off at the end is
    // dropped.
    const std::vector<Case> html = {
        {"<div>STOP</div><div class=\"gmail_quote\">On Monday ... wrote: hello</div>", true},
        {"<p>STOP&nbsp;</p>", true},
        {"<p>Stop.</p><blockquote>earlier</blockquote>", true},
        {"<div>STOP</div><div id='divRplyFwdMsg'>From: shop</div>", true},
        {"<style>p{}</style><p>STOP</p>", false},
        {"<title>Re: news</title>STOP", false},
        {"<p>STOP</p><p>and more</p>", false},
        {"STOP<br", true},
        {"STOP &amp; go", false},
    };
    for (const Case& c : html) {
        UnsubscribeReply reply;
        reply.html_body = c.text;
        EXPECT_EQ(is_standalone_stop(reply_text_of(reply)), c.stop) << c.text;
    }
}

TEST(StopReply, CandidateMessageIdsComeFromInReplyToThenReferences) {
    // The id from In-Reply-To comes first although b stands second in References, and its repeat
    // there is left out. Ids are lower-cased and lose surrounding brackets, quotes, parentheses
    // and semicolons; "noat" is dropped for having no @.
    EXPECT_EQ(collect_referenced_message_ids("<B@Shop.Test>", "<a@shop.test> noat \"<b@shop.test>\" (c@shop.test);"),
              (std::vector<std::string>{"b@shop.test", "a@shop.test", "c@shop.test"}));
    EXPECT_TRUE(collect_referenced_message_ids("", "  ").empty());
}

// A database with one account, one campaign and its deliveries, for the recording steps.
class StopReplyRecording : public ::testing::Test {
  protected:
    // Contacts 1 and 2 share one address once blanks and case are ignored, and 2 is already
    // deleted. Delivery 12 is Jane's newest, belongs to the campaign with the option off and is
    // stored with brackets around its message id. Send times are relative to now, so the
    // deliveries stay recent whenever the tests run.
    void SetUp() override {
        db_.exec(R"sql(
            UPDATE settings SET unsubscribe_monitoring_enabled = 1 WHERE id = 1;
            INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
                VALUES (1, 'Main', 'smtp.test', 587, 'starttls', 'me', 'me@shop.test', 'me@shop.test'),
                       (2, 'Other', 'smtp.test', 587, 'starttls', 'me2', 'me2@shop.test', 'me2@shop.test');
            INSERT INTO email_lists (id, name) VALUES (1, 'News');
            INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'June', 'Hello', 1), (2, 'Quiet', 'Hi', 1),
                                                                       (3, 'July', 'Hey', 1);
            UPDATE campaigns SET unsubscribe_enabled = 0 WHERE id = 2;
            INSERT INTO contacts (id, email, status, consent_source) VALUES (1, ' Jane@Example.com', 'subscribed', 'form'),
                                                           (2, 'jane@example.com', 'deleted', 'form'),
                                                           (3, 'bob@example.com', 'subscribed', 'form');
            INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, sent_at, outbound_message_id)
                VALUES (10, 1, 1, 1, 'successful', datetime('now', '-2 days'), 'june-1@shop.test'),
                       (11, 1, 3, 1, 'successful', datetime('now', '-2 days'), 'june-3@shop.test'),
                       (12, 2, 1, 1, 'successful', datetime('now', '-1 days'), '<quiet-1@shop.test>');
        )sql");
    }

    // Adds a received message under a new uid and returns its row id. The id is read straight
    // after the insert, before another insert on this connection can replace it.
    std::int64_t incoming(std::int64_t account = 1) {
        db_.prepare("INSERT INTO incoming_emails (smtp_account_id, uid, received_at) VALUES (?1, ?2, '2026-01-01')")
            .bind_all(account, ++uid_)
            .run();
        return db_.last_insert_rowid();
    }

    // Builds a reply that counts as a plain STOP received through account 1, so a test need only
    // change the field it is about. The Message-ID is the same in each reply, while
    // incoming_email_id is new on each call.
    UnsubscribeReply stop_from(const std::string& sender, const std::string& in_reply_to = "") {
        UnsubscribeReply reply;
        reply.sender_email = sender;
        reply.message_id = "<reply@example.com>";
        reply.in_reply_to = in_reply_to;
        reply.text_body = "STOP";
        reply.has_text_body = true;
        reply.smtp_account_id = 1;
        reply.incoming_email_id = incoming();
        return reply;
    }

    // Joins columns with "|" and ends each row with ";". NULL is spelled out, so two separators
    // with nothing between them mean an empty string, and an empty result means no rows.
    std::string text(const std::string& sql) {
        auto query = db_.prepare(sql);
        std::string out;
        while (query.step()) {
            for (int i = 0; i < query.column_count(); ++i)
                out += (i ? "|" : "") + query.column<std::optional<std::string>>(i).value_or("NULL");
            out += ";";
        }
        return out;
    }

    testing::TempFolder folder_{"stop-reply"};
    // Must stay below folder_, because members are initialised in order of declaration and this
    // one needs the folder's path.
    storage::Connection db_ = storage::open_database(storage::init_database(folder_.path()));
    std::int64_t uid_ = 0;
};

TEST_F(StopReplyRecording, AReplyToADeliveryUnsubscribesTheAddressAndStopsItsQueuedMail) {
    // Delivery 20 goes to Jane's active contact, 21 to the deleted contact with the same address
    // and 22 to Bob.
    db_.exec("INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status) VALUES "
             "(20, 3, 1, 1, 'pending'), (21, 3, 2, 1, 'retrying'), (22, 3, 3, 1, 'pending')");
    // Both the sender and the message id differ in case from the stored values, and the sender has
    // blanks around it, so the match depends on normalising them.
    const UnsubscribeReply reply = stop_from("  JANE@example.com ", "<June-1@Shop.Test>");
    const UnsubscribeReplyOutcome outcome = process_unsubscribe_reply(db_, reply);
    EXPECT_TRUE(outcome.recorded);
    EXPECT_TRUE(outcome.contacts_changed);
    EXPECT_EQ(text("SELECT contact_id, campaign_id, delivery_id, smtp_account_id, sender_email, incoming_message_id, "
                   "matched_keyword, attribution FROM unsubscribe_events"),
              "1|1|10|1|jane@example.com|<reply@example.com>|STOP|message_id;");
    EXPECT_EQ(text("SELECT id, status FROM contacts ORDER BY id"), "1|unsubscribed;2|deleted;3|subscribed;");
    // The deleted row's queued mail stops too; another address's does not.
    EXPECT_EQ(text("SELECT id, status, provider_response, error_category FROM deliveries WHERE id >= 20 ORDER BY id"),
              "20|suppressed|Contact unsubscribed by replying STOP|unsubscribe;"
              "21|suppressed|Contact unsubscribed by replying STOP|unsubscribe;22|pending||;");
    EXPECT_EQ(text("SELECT campaign_id, delivery_id, event_type, detail FROM campaign_events"),
              "1|10|unsubscribed|jane@example.com unsubscribed by replying STOP.;");

    // Offered again, the same message is left alone.
    const UnsubscribeReplyOutcome again = process_unsubscribe_reply(db_, reply);
    // The reply still carries its first incoming_email_id. The second reply below has the same
    // Message-ID but a new incoming row, and it is recorded, so the Message-ID alone does not mark
    // a repeat.
    EXPECT_FALSE(again.recorded);
    EXPECT_EQ(text("SELECT count(*) FROM unsubscribe_events"), "1;");

    // A second reply from the already unsubscribed address is recorded but changes no contact.
    const UnsubscribeReplyOutcome second =
        process_unsubscribe_reply(db_, stop_from("jane@example.com", "june-1@shop.test"));
    EXPECT_TRUE(second.recorded);
    EXPECT_FALSE(second.contacts_changed);
}

TEST_F(StopReplyRecording, AttributionFallsBackToTheSendersRecentDeliveryThroughTheReceivingAccount) {
    // In-Reply-To names Bob's delivery (a forwarded message): no match for Jane, so the fallback decides. Jane's
    // newest delivery is of the campaign whose option is off, so the reply is not recorded.
    EXPECT_FALSE(process_unsubscribe_reply(db_, stop_from("jane@example.com", "<june-3@shop.test>")).recorded);

    // Delivery 12 is now three days old, which makes delivery 10, sent two days ago for a campaign
    // with the option on, Jane's newest.
    db_.exec("UPDATE deliveries SET sent_at = datetime('now', '-3 days') WHERE id = 12");
    EXPECT_TRUE(process_unsubscribe_reply(db_, stop_from("jane@example.com", "<june-3@shop.test>")).recorded);
    EXPECT_EQ(text("SELECT delivery_id, attribution FROM unsubscribe_events"), "10|sender_fallback;");

    // Older than 180 days, or sent through another account: nothing to attribute to.
    db_.exec("UPDATE deliveries SET sent_at = datetime('now', '-181 days') WHERE id = 11");
    // Without In-Reply-To only the fallback can find a delivery, and 181 days lies just outside
    // its window.
    EXPECT_FALSE(process_unsubscribe_reply(db_, stop_from("bob@example.com")).recorded);
    // The age is fine again, but the delivery went out through account 2 while the reply came in
    // through account 1.
    db_.exec("UPDATE deliveries SET sent_at = datetime('now', '-1 days'), smtp_account_id = 2 WHERE id = 11");
    EXPECT_FALSE(process_unsubscribe_reply(db_, stop_from("bob@example.com")).recorded);
}

TEST_F(StopReplyRecording, MessageIdsMatchWithOrWithoutBracketsOnEitherSide) {
    EXPECT_FALSE(process_unsubscribe_reply(db_, stop_from("jane@example.com", "quiet-1@shop.test")).recorded)
        << "matched the bracketed stored id, whose campaign has the option off";
    EXPECT_EQ(text("SELECT count(*) FROM unsubscribe_events"), "0;");
    db_.exec("UPDATE campaigns SET unsubscribe_enabled = 1 WHERE id = 2");
    EXPECT_TRUE(process_unsubscribe_reply(db_, stop_from("jane@example.com", "quiet-1@shop.test")).recorded);
    // The attribution is the real proof of the match: the fallback would also have chosen delivery
    // 12, Jane's newest, but would have recorded sender_fallback.
    EXPECT_EQ(text("SELECT delivery_id, attribution FROM unsubscribe_events"), "12|message_id;");
}

TEST_F(StopReplyRecording, SkippedMessagesWriteNothing) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a single field of a reply that would otherwise be recorded.
        void (*change)(UnsubscribeReply&);
    };
    const std::vector<Case> cases = {
        {"auto-replied", [](UnsubscribeReply& r) { r.auto_submitted = "auto-replied"; }},
        {"bulk", [](UnsubscribeReply& r) { r.precedence = " Bulk "; }},
        {"not an address", [](UnsubscribeReply& r) { r.sender_email = "jane"; }},
        {"unknown sender", [](UnsubscribeReply& r) { r.sender_email = "nobody@example.com"; }},
        {"more than stop", [](UnsubscribeReply& r) { r.text_body = "stop sending me the wrong size"; }},
    };
    for (const Case& c : cases) {
        UnsubscribeReply reply = stop_from("jane@example.com", "<june-1@shop.test>");
        c.change(reply);
        EXPECT_FALSE(process_unsubscribe_reply(db_, reply).recorded) << c.name;
    }
    UnsubscribeReply passes = stop_from("jane@example.com", "<june-1@shop.test>");
    // Neither header value here marks automatic mail: "No" is accepted in spite of its capital
    // letter, and "first-class" is not a bulk precedence.
    passes.auto_submitted = "No";
    passes.precedence = "first-class";
    db_.exec("UPDATE settings SET unsubscribe_monitoring_enabled = 0");
    // The setting is read on each call, and a skip leaves no mark on the message: the same reply
    // is recorded below once monitoring is on again.
    EXPECT_FALSE(process_unsubscribe_reply(db_, passes).recorded) << "monitoring off";
    EXPECT_EQ(text("SELECT count(*) FROM unsubscribe_events"), "0;");
    db_.exec("UPDATE settings SET unsubscribe_monitoring_enabled = 1");
    EXPECT_TRUE(process_unsubscribe_reply(db_, passes).recorded);
}

TEST_F(StopReplyRecording, AFailingMessageIsUndoneAloneAndTheNextOneStillRecords) {
    // The last write of Bob's reply fails, after his event and his contact were written.
    db_.exec("CREATE TEMP TRIGGER refuse_bob BEFORE INSERT ON campaign_events WHEN NEW.detail LIKE 'bob%' "
             "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    // This outer transaction spans both replies, as in a pass over several messages. RAISE(ABORT)
    // undoes only the failing statement and leaves the transaction open, so Bob's earlier writes
    // vanish only if the processing rolls back its own part.
    storage::Transaction pass(db_);
    try {
        process_unsubscribe_reply(db_, stop_from("bob@example.com", "<june-3@shop.test>"));
        // Reached only when nothing was thrown; without it a missing error would go unnoticed
        // here.
        ADD_FAILURE() << "no failure";
    } catch (const commands::UserError& e) {
        // The sentence puts the failed step in front of SQLite's own message, which is the text
        // raised by the trigger.
        EXPECT_EQ(e.sentence(), "Unable to update the campaign unsubscribe report: disk is full");
    }
    EXPECT_TRUE(process_unsubscribe_reply(db_, stop_from("jane@example.com", "<june-1@shop.test>")).recorded);
    pass.commit();
    // Read after the commit, so Bob's event would show up here if it had merely been left in the
    // outer transaction.
    EXPECT_EQ(text("SELECT sender_email FROM unsubscribe_events"), "jane@example.com;");
    EXPECT_EQ(text("SELECT email, status FROM contacts WHERE id = 3"), "bob@example.com|subscribed;");
}

} // namespace
} // namespace quill::unsubscribes
