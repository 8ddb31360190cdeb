/*
 * Checks how stored campaigns are read back from the database, either one by id or as a full list.
 * Each test sets up its rows with raw SQL and then reads them by one of two routes: the C++
 * functions, which give typed records and optionals, or the list_campaigns command, which gives
 * JSON and the error sentence. The command route works only because the fixture's set-up registers
 * the commands on the shared table_. Failures are compared as whole sentences, the failing step
 * first and the cause after the colon.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "campaigns/campaign_reader.h"
#include "campaigns/commands.h"
#include "commands/command_table.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::campaigns {
namespace {

class CampaignReader : public testing::DatabaseCommandTest {
  protected:
    // The commands must be in table_ before call() can reach them by name, and the base set-up has
    // to run before that.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
    }

    // Gives the answer as raw JSON text, so a test can compare it as it stands or parse it first.
    std::string call(const std::string& name) { return run(name); }

    // Three lists; campaign 1 sends to all three and has one delivery of each status; campaign 2 has no
    // audience rows and no deliveries; campaign 3 only cancelled deliveries.
    void fill() {
        // Campaign lists, accounts and attachments go in out of id order (3 before 1, 5 before 2,
        // 8 before 7), so the ascending order the tests expect cannot come from insertion.
        // Signature 9 is deleted last, because campaign 1 must first be stored with it.
        sql(R"(
INSERT INTO email_lists (id, name) VALUES (1, 'Alpha'), (2, 'Beta'), (3, 'Gamma');
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (5, 'Main', 'smtp.example.com', 587, 'starttls', 'u', 'a@example.com', 'a@example.com'),
           (2, 'Spare', 'smtp.example.com', 587, 'starttls', 'u', 'b@example.com', 'b@example.com');
INSERT INTO email_signatures (id, name, html_content) VALUES (9, 'Gone', '<p>x</p>'), (4, 'Kept', '<p>k</p>');
INSERT INTO campaigns (id, name, subject, list_id, signature_id, signature_html, signature_text, updated_at,
                       started_at, repeat_after_seconds, ignore_smtp_daily_limit, verify_before_send)
    VALUES (1, 'Spring', 'Hello', 2, 9, '<br><p>x</p>', '-- x', '2025-03-02 10:00:00', '2025-03-02 09:00:00',
            3600, 5, 0),
           (2, 'Summer', 'Hi', 3, NULL, '', '', '2025-03-01 10:00:00', NULL, 0, 0, 1),
           (3, 'Autumn', 'Hey', 1, 4, '', '', '2025-03-03 10:00:00', NULL, 0, 0, 1);
INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 3), (1, 1), (1, 2);
INSERT INTO campaign_lists (campaign_id, list_id) VALUES (3, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit)
    VALUES (1, 5, 1, 100), (1, 2, 0, 500);
INSERT INTO campaign_attachments (id, campaign_id, filename, content_type, size_bytes, data)
    VALUES (8, 1, 'b.pdf', 'application/pdf', 3, x'010203'), (7, 1, 'a.txt', 'text/plain', 1, x'41');
DELETE FROM email_signatures WHERE id = 9;
)");
        // The position in the array gives the contact id, so contacts 1 and 2 are successful and
        // contact 8 is cancelled.
        const char* statuses[] = {"successful", "successful", "failed",   "suppressed",
                                  "pending",    "sending",    "retrying", "cancelled"};
        int contact = 0;
        for (const char* status : statuses) {
            ++contact;
            sql("INSERT INTO contacts (id, email, consent_source) VALUES (" + std::to_string(contact) + ", 'c" +
                std::to_string(contact) +
                "@example.com', 'form');"
                "INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, " +
                std::to_string(contact) + ", '" + status + "')");
        }
        // Contacts 1 and 2 are used again here, so each has a delivery under two campaigns, and
        // counts must be kept apart by campaign.
        sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (3, 1, 'cancelled'), (3, 2, 'cancelled')");
    }
};

TEST_F(CampaignReader, AnEmptyDatabaseListsNoCampaigns) {
    // No rows give an empty JSON array, not null and not an error.
    EXPECT_EQ(call("list_campaigns"), "[]");
}

TEST_F(CampaignReader, ListIsMostRecentlyUpdatedFirstWithEveryPartOfTheRecord) {
    fill();
    const auto listed = list_campaigns(*state_);
    ASSERT_EQ(listed.size(), 3u);
    // The updated_at values run 3 March, 2 March, 1 March for ids 3, 1, 2, an order that neither
    // ids nor insertion would give.
    EXPECT_EQ(listed[0].id, 3);
    EXPECT_EQ(listed[1].id, 1);
    EXPECT_EQ(listed[2].id, 2);

    const auto& spring = listed[1];
    // list_id is the campaign's own column and stays 2, while list_ids and list_names come from
    // the three audience rows, with ids and names in matching order.
    EXPECT_EQ(spring.list_id, 2);
    EXPECT_EQ(spring.list_ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(spring.list_names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(spring.list_name, "Alpha, Beta, Gamma");
    // A deleted signature: the id and the snapshot stay, the name is gone.
    EXPECT_EQ(spring.signature_id, 9);
    EXPECT_EQ(spring.signature_name, std::nullopt);
    EXPECT_EQ(spring.signature_html, "<br><p>x</p>");
    EXPECT_EQ(spring.signature_text, "-- x");
    // Of the eight deliveries, 2 are successful, 1 failed, 1 suppressed and 3 pending, the last
    // made up of pending, sending and retrying. That adds up to 7; the eighth is cancelled and
    // shows only in the total.
    EXPECT_EQ(spring.total, 8);
    EXPECT_EQ(spring.successful, 2);
    EXPECT_EQ(spring.failed, 1);
    EXPECT_EQ(spring.suppressed, 1);
    EXPECT_EQ(spring.pending, 3);
    EXPECT_FALSE(spring.verify_before_send);
    EXPECT_TRUE(spring.ignore_smtp_daily_limit); // any non-zero value
    EXPECT_TRUE(spring.unsubscribe_enabled);     // the column's default
    EXPECT_EQ(spring.repeat_after_seconds, 3600);
    EXPECT_EQ(spring.started_at, "2025-03-02 09:00:00");
    EXPECT_EQ(spring.completed_at, std::nullopt);
    ASSERT_EQ(spring.smtp_accounts.size(), 2u);
    // Accounts come by ascending id with the disabled one included, so code that uses the record
    // must look at the enabled flag itself.
    EXPECT_EQ(spring.smtp_accounts[0], (records::CampaignSmtpSelection{2, false, 500}));
    EXPECT_EQ(spring.smtp_accounts[1], (records::CampaignSmtpSelection{5, true, 100}));
    ASSERT_EQ(spring.attachments.size(), 2u);
    EXPECT_EQ(spring.attachments[0].id, 7);
    EXPECT_EQ(spring.attachments[1].filename, "b.pdf");
    EXPECT_EQ(spring.attachments[1].size_bytes, 3);

    const auto& summer = listed[2];
    // Without audience rows the lists stay empty; list_id still reads 3 and is not used to fill
    // them.
    EXPECT_TRUE(summer.list_ids.empty());
    EXPECT_EQ(summer.list_name, "");
    EXPECT_EQ(summer.list_id, 3);
    EXPECT_EQ(summer.signature_id, std::nullopt);
    // With no deliveries the counts must be 0, although SQL's SUM over no rows gives NULL.
    EXPECT_EQ(summer.total + summer.successful + summer.failed + summer.suppressed + summer.pending, 0);

    const auto& autumn = listed[0];
    EXPECT_EQ(autumn.signature_name, "Kept");
    EXPECT_EQ(autumn.total, 2); // cancelled deliveries count in the total only
    EXPECT_EQ(autumn.successful + autumn.failed + autumn.suppressed + autumn.pending, 0);

    // The command answers the same list as JSON, null where a value is absent.
    const auto json = nlohmann::json::parse(call("list_campaigns"));
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[1]["listName"], "Alpha, Beta, Gamma");
    EXPECT_TRUE(json[1]["signatureName"].is_null());
    EXPECT_TRUE(json[2]["signatureId"].is_null());
    // The whole object is compared, so an extra key fails the test just as a wrong value does.
    EXPECT_EQ(json[1]["smtpAccounts"][1],
              nlohmann::json({{"smtpAccountId", 5}, {"enabled", true}, {"campaignLimit", 100}}));
}

TEST_F(CampaignReader, AnUnknownIdIsTheReadSentenceWithTheNoRowCause) {
    try {
        // The database has no campaigns, so 42 matches nothing. A missing campaign is reported by
        // an exception, and a normal return reaches ADD_FAILURE.
        read_campaign(state_->database_path, 42);
        ADD_FAILURE() << "an unknown campaign was read";
    } catch (const commands::UserError& e) {
        EXPECT_STREQ(e.what(), "Unable to read the campaign: Query returned no rows");
    }
}

TEST_F(CampaignReader, AStoredValueOfTheWrongTypeFailsTheReadInsteadOfReadingAsZero) {
    fill();
    // The first member is an assignment pasted into an UPDATE; the second is what must follow
    // "Unable to read the campaign: ".
    struct Case {
        const char* set;
        const char* cause;
    };
    // SQLite stores these values with their own type: an integer column keeps 'yes' as text and
    // 1.5 as a real, and a blob is not converted. Its plain integer accessor would then give 0 for
    // 'yes' and 1 for 1.5, so the reader has to check the stored type.
    for (const Case& c :
         {Case{"verify_before_send = 'yes'", "column verify_before_send holds text where an integer is expected"},
          Case{"delay_min_seconds = 1.5", "column delay_min_seconds holds a real where an integer is expected"},
          Case{"repeat_after_seconds = 'daily'", "column repeat_after_seconds holds text where an integer is expected"},
          Case{"started_at = x'01'", "column started_at holds a blob where text is expected"},
          Case{"subject = x'00'", "column subject holds a blob where text is expected"}}) {
        // Campaign 2 comes last in list order, so one bad row fails the command even after two
        // good ones.
        sql(std::string("UPDATE campaigns SET ") + c.set + " WHERE id = 2");
        EXPECT_EQ(failure_of("list_campaigns"), std::string("Unable to read the campaign: ") + c.cause);
        // The five columns are put back after each case, so the next message can only come from
        // the next bad value.
        sql("UPDATE campaigns SET verify_before_send = 1, delay_min_seconds = 30, repeat_after_seconds = 0, "
            "started_at = NULL, subject = 'Hi' WHERE id = 2");
    }
    // With the row restored the list is complete again, which shows that the bad value alone was
    // in the way.
    EXPECT_EQ(nlohmann::json::parse(call("list_campaigns")).size(), 3u);
}

TEST_F(CampaignReader, AFailedPartFailsTheWholeListWithItsSentence) {
    fill();
    struct Case {
        const char* drop;
        const char* sentence;
    };
    // Each table's loss surfaces as the sentence of the read that needs it; no partial list is answered.
    for (const Case& c : {Case{"campaign_attachments", "Unable to prepare campaign attachments: no such table: "
                                                       "campaign_attachments"},
                          Case{"campaign_smtp_accounts", "Unable to prepare campaign SMTP accounts: no such table: "
                                                         "campaign_smtp_accounts"},
                          Case{"campaign_lists", "Unable to prepare campaign audiences: no such table: "
                                                 "campaign_lists"}}) {
        sql(std::string("PRAGMA foreign_keys = OFF; DROP TABLE ") + c.drop);
        try {
            call("list_campaigns");
            ADD_FAILURE() << c.drop;
        } catch (const commands::UserError& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
    // With both tables gone the sentence names campaigns, the table whose read starts the list,
    // and no longer one of the part tables.
    sql("PRAGMA foreign_keys = OFF; DROP TABLE deliveries; DROP TABLE campaigns");
    try {
        call("list_campaigns");
        ADD_FAILURE() << "campaigns";
    } catch (const commands::UserError& e) {
        EXPECT_STREQ(e.what(), "Unable to prepare campaigns: no such table: campaigns");
    }
}

} // namespace
} // namespace quill::campaigns
