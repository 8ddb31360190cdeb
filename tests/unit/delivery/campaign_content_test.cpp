// What the sending loop reads of a campaign, and the Message-ID each delivery keeps.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "commands/errors.h"
#include "database_command_test.h"
#include "delivery/campaign_content.h"
#include "delivery/message_ids.h"
#include "storage/database.h"

namespace quill::delivery {
namespace {

// Seeds one running campaign with two deliveries that have no Message-ID yet, so each test can
// change a single value and compare what the loaders return. Campaign 1, deliveries 10 and 11 and
// the settings row 1 are the ids that the tests below count on.
class CampaignContentTest : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        // Neighbouring columns get different values, such as delays 5 and 9 or signatures
        // '<i>s</i>' and 's', so a loader that swaps two of them fails the comparison. The
        // settings row is updated and not inserted, so it must already exist once the base SetUp
        // has run.
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'L');"
            "INSERT INTO contacts (id, email, consent_source) VALUES (1, 'ann@example.com', 'form'), (2, "
            "'bob@example.com', 'form');"
            "INSERT INTO campaigns (id, name, subject, list_id, message_format, html_body, text_body, signature_html, "
            "signature_text, verify_before_send, delay_min_seconds, delay_max_seconds, repeat_after_seconds, "
            "ignore_smtp_daily_limit, status, unsubscribe_enabled) VALUES "
            "(1, 'C', 'Subject', 1, 'plain', '<p>h</p>', 't', '<i>s</i>', 's', 0, 5, 9, 3600, 1, 'running', 1);"
            "INSERT INTO deliveries (id, campaign_id, contact_id) VALUES (10, 1, 1), (11, 1, 2);"
            "UPDATE settings SET max_retry_attempts = 4, language = 'ms-MY', unsubscribe_monitoring_enabled = 1, "
            "unsubscribe_footers_json = '{\"en\": \"Reply STOP.\"}' WHERE id = 1");
    }
    // Reads through a connection of its own, so it sees what was written to the database file and
    // not a value the tested call merely returned. The id must belong to a seeded row; a delivery
    // without a Message-ID reads as empty text.
    std::string stored_id(std::int64_t delivery_id) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare("SELECT outbound_message_id FROM deliveries WHERE id = ?1");
        q.bind(1, delivery_id);
        q.step();
        return q.column<std::string>(0);
    }
    // Turns a failure into its user-facing sentence so that it can be compared as text. Only
    // UserError is caught; another exception type leaves the helper and fails the test. The marker
    // returned after a normal finish matches no expected sentence.
    std::string refusal(auto work) {
        try {
            work();
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        return "<no failure>";
    }
};

TEST_F(CampaignContentTest, ReadsTheCampaignWithItsSettings) {
    const CampaignContent c = load_campaign_content(state_->database_path, 1);
    EXPECT_EQ(c.subject, "Subject");
    EXPECT_EQ(c.message_format, "plain");
    EXPECT_EQ(c.html_body, "<p>h</p>");
    EXPECT_EQ(c.text_body, "t");
    EXPECT_EQ(c.signature_html, "<i>s</i>");
    EXPECT_EQ(c.signature_text, "s");
    EXPECT_FALSE(c.verify_before_send);
    EXPECT_EQ(c.delay_min_seconds, 5);
    EXPECT_EQ(c.delay_max_seconds, 9);
    EXPECT_EQ(c.max_retry_attempts, 4);
    EXPECT_EQ(c.repeat_after_seconds, 3600);
    EXPECT_TRUE(c.ignore_smtp_daily_limit);
    EXPECT_EQ(c.status, "running");
    EXPECT_TRUE(c.unsubscribe.monitoring_enabled);
    EXPECT_EQ(c.unsubscribe.language, "ms-MY");
    EXPECT_EQ(c.unsubscribe.footers.at("en"), "Reply STOP.");
}

TEST_F(CampaignContentTest, TheFooterSwitchNeedsBothTheSettingAndTheCampaign) {
    struct Case {
        int monitoring;
        int campaign;
        bool expected;
    };
    for (const Case c : {Case{1, 1, true}, Case{1, 0, false}, Case{0, 1, false}, Case{0, 0, false}}) {
        // Neither UPDATE has a WHERE clause, which is enough here because the fixture holds one
        // campaign. Each round sets both switches, so no case depends on the one before it.
        sql("UPDATE settings SET unsubscribe_monitoring_enabled = " + std::to_string(c.monitoring) +
            "; UPDATE campaigns SET unsubscribe_enabled = " + std::to_string(c.campaign));
        // The loaded flag is the AND of both switches: monitoring 1 with campaign 0 gives false. A
        // failure prints the pair as two digits, here "10".
        EXPECT_EQ(load_campaign_content(state_->database_path, 1).unsubscribe.monitoring_enabled, c.expected)
            << c.monitoring << c.campaign;
    }
}

TEST_F(CampaignContentTest, FootersThatDoNotParseGiveNone) {
    // Broken footer text must not stop a campaign from loading: the call still returns, with an
    // empty footer map.
    sql("UPDATE settings SET unsubscribe_footers_json = '{not json'");
    EXPECT_TRUE(load_campaign_content(state_->database_path, 1).unsubscribe.footers.empty());
}

TEST_F(CampaignContentTest, AnUnknownCampaignCannotBeRead) {
    // Campaign 99 was never inserted. The sentence joins what was being attempted with the
    // database's own reason, so both halves are pinned here.
    EXPECT_EQ(refusal([&] { load_campaign_content(state_->database_path, 99); }),
              "Unable to read campaign content: Query returned no rows");
}

TEST_F(CampaignContentTest, AttachmentsComeInTheOrderTheyWereStored) {
    // A known campaign without attachments gives an empty list and not an error.
    EXPECT_TRUE(load_campaign_attachments(state_->database_path, 1).empty());
    // The ids run against the other orders: 7 is 'z.bin' with 3 bytes and 8 is 'a.txt' with 2, so
    // sorting by name or by size would swap the pair and fail.
    sql("INSERT INTO campaign_attachments (id, campaign_id, filename, content_type, size_bytes, data) VALUES "
        "(7, 1, 'z.bin', 'application/octet-stream', 3, x'00ff10'), (8, 1, 'a.txt', 'text/plain', 2, x'6869')");
    const auto files = load_campaign_material(state_->database_path, 1).attachments;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename, "z.bin");
    // The length 3 is needed because the data starts with a zero byte; built from the bare
    // literal, the expected string would end there and be empty.
    EXPECT_EQ(files[0].data, std::string("\x00\xff\x10", 3));
    EXPECT_EQ(files[1].filename, "a.txt");
    EXPECT_EQ(files[1].content_type, "text/plain");
    EXPECT_EQ(files[1].data, "hi");
}

TEST(MessageIds, TheSendersDomainAfterItsLastAtSignTrimmedAndLowerCased) {
    // Matches a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
    struct Case {
        std::string from;
        std::string domain;
    };
    const std::vector<Case> cases = {
        {"news@Example.ORG ", "example.org"},
        {"news@example.org", "example.org"},
        {"a@b@Mail.Example.com", "mail.example.com"},
        {"no-at-sign", "quillstone.local"},
        {"ends-in@", "quillstone.local"},
        {"blank-after@  ", "quillstone.local"},
    };
    for (const auto& c : cases) {
        // regex_match must cover the whole string, so the id may carry no angle brackets or spaces
        // around it. The campaign and delivery numbers appear in the local part as c12 and d345.
        EXPECT_TRUE(std::regex_match(campaign_message_id(12, 345, c.from),
                                     std::regex("quillstone\\.c12\\.d345\\." + uuid + "@" + c.domain)))
            << c.from;
        EXPECT_TRUE(
            std::regex_match(test_message_id(c.from), std::regex("quillstone\\.test\\." + uuid + "@" + c.domain)))
            << c.from;
    }
    // The same sender gives a new id on each call, since the UUID part is drawn afresh.
    EXPECT_NE(test_message_id("a@b.c"), test_message_id("a@b.c"));
}

TEST_F(CampaignContentTest, ADeliveryKeepsTheMessageIdOfItsFirstAttempt) {
    const std::string first = ensure_outbound_message_id(state_->database_path, 1, 10, "news@example.org");
    EXPECT_EQ(first.rfind("quillstone.c1.d10.", 0), 0u) << first;
    EXPECT_EQ(stored_id(10), first);
    // The second call names another sender, yet the stored id comes back unchanged, so a retry
    // goes out under the Message-ID of the first attempt.
    EXPECT_EQ(ensure_outbound_message_id(state_->database_path, 1, 10, "other@example.net"), first);
    EXPECT_EQ(stored_id(11), "") << "other deliveries are untouched";

    // A stored id wins even when it lacks the generated form, so the function must return the
    // column as it is and not check its shape.
    sql("UPDATE deliveries SET outbound_message_id = 'kept@example.org' WHERE id = 11");
    EXPECT_EQ(ensure_outbound_message_id(state_->database_path, 1, 11, "news@example.org"), "kept@example.org");
}

TEST_F(CampaignContentTest, TwoWritersForOneDeliveryEndWithOneMessageId) {
    std::string a, b;
    std::thread one([&] { a = ensure_outbound_message_id(state_->database_path, 1, 10, "x@example.org"); });
    std::thread two([&] { b = ensure_outbound_message_id(state_->database_path, 1, 10, "x@example.org"); });
    // Both threads write their result without a lock, so a and b may be read only after the joins.
    one.join();
    two.join();
    // Whichever thread stores its id first, the other must return that stored id and not the one
    // it generated itself.
    EXPECT_EQ(a, b);
    EXPECT_EQ(stored_id(10), a);
}

TEST_F(CampaignContentTest, AMissingDeliveryHasNoMessageId) {
    // Delivery 99 does not exist, so the call has to fail and not hand out an id that no row
    // keeps.
    EXPECT_EQ(refusal([&] { ensure_outbound_message_id(state_->database_path, 1, 99, "x@example.org"); }),
              "Unable to read the campaign Message-ID: Query returned no rows");
}

} // namespace
} // namespace quill::delivery
