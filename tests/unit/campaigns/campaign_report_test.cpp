/*
 * Checks the get_campaign_report command, which gathers a campaign, its deliveries, its events and
 * its STOP replies into one JSON object. The fixture loads the same rows for each test, and
 * report() runs the command and hands back the parsed answer. One test goes through a campaign
 * with a delivery of each status, one reads a draft that has almost nothing, and the last damages
 * the data step by step to see which sentence comes out. Expected ids, times and names are those
 * written in kFixture, so a change there has to be carried into the assertions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "campaigns/campaign_report.h"
#include "campaigns/commands.h"
#include "campaigns/report_workbook.h"
#include "core/text.h"
#include "database_command_test.h"

namespace quill::campaigns {
namespace {

// Campaign 1 has one delivery of every status (contact 1's address changed after queueing), three events and
// four STOP replies from three addresses, two of them one address in different letter case. Campaign 2 is a
// draft with one event of its own and nothing else.
constexpr const char* kFixture = R"(
INSERT INTO email_lists (id, name) VALUES (1, 'All');
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (5, 'Main', 'smtp.example.com', 587, 'starttls', 'u', 'a@example.com', 'a@example.com'),
           (6, 'Spare', 'smtp.example.com', 587, 'starttls', 'u', 'b@example.com', 'b@example.com');
INSERT INTO contacts (id, email, consent_source) VALUES
    (1, 'old@example.com', 'form'), (2, 'b@example.org', 'form'), (3, 'c@example.org', 'form'),
    (4, 'd@example.org', 'form'), (5, 'e@example.org', 'form'), (6, 'f@example.org', 'form'),
    (7, 'g@example.org', 'form');
INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (1, 'Spring sale!', 's', 1, 'running'),
    (2, 'Draft', 's', 1, 'draft');
INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, attempt_count, provider_response,
                        error_category, queued_at, sent_at, next_attempt_at, updated_at) VALUES
    (10, 1, 1, NULL, 'pending', 0, '', '', '2026-03-05 10:00:00', NULL, NULL, '2026-03-05 10:00:00'),
    (11, 1, 2, 5, 'successful', 1, '250 OK', '', '2026-03-05 10:00:00', '2026-03-05 10:01:00', NULL,
        '2026-03-05 10:01:00'),
    (12, 1, 3, 6, 'retrying', 2, 'SMTP delivery failed: 451 try later', 'transient_smtp', '2026-03-05 10:00:00',
        NULL, '2026-03-05 10:20:00', '2026-03-05 10:05:00'),
    (13, 1, 4, 5, 'failed', 3, 'SMTP delivery failed: 550 no such user', 'permanent_smtp', '2026-03-05 10:00:00',
        NULL, NULL, '2026-03-05 10:06:00'),
    (14, 1, 5, NULL, 'suppressed', 0, 'Skipped by suppression list', 'suppression', '2026-03-05 10:00:00', NULL,
        NULL, '2026-03-05 10:07:00'),
    (15, 1, 6, NULL, 'cancelled', 0, '', '', '2026-03-05 10:00:00', NULL, NULL, '2026-03-05 10:08:00'),
    (16, 1, 7, 5, 'sending', 1, '', '', '2026-03-05 10:00:00', NULL, NULL, '2026-03-05 10:09:00');
UPDATE contacts SET email = 'new@example.com' WHERE id = 1;
INSERT INTO campaign_events (id, campaign_id, event_type, detail, created_at) VALUES
    (1, 1, 'started', 'Campaign started.', '2026-03-05 10:00:00'),
    (2, 1, 'retry_scheduled', 'Retry for c@example.org', '2026-03-05 10:05:00'),
    (3, 2, 'reused', 'Campaign draft created from a previous campaign.', '2026-03-05 10:05:30'),
    (4, 1, 'unsubscribed', '', '2026-03-05 10:06:00');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES
    (1, 5, 1, '2026-03-05 11:00:00'), (2, 6, 2, '2026-03-05 11:00:00'), (3, 5, 3, '2026-03-05 11:00:00'),
    (4, 5, 4, '2026-03-05 11:00:00');
INSERT INTO unsubscribe_events (id, incoming_email_id, campaign_id, smtp_account_id, sender_email, attribution,
                                detected_at) VALUES
    (21, 1, 1, 5, 'Stop@Example.org', 'sender_fallback', '2026-03-05 11:00:00'),
    (22, 2, 1, 6, 'stop@example.org', 'message_id', '2026-03-05 12:00:00'),
    (23, 3, 1, 5, 'late@example.org', 'unattributed', '2026-03-05 13:00:00'),
    (24, 4, 1, 5, 'early@example.org', 'message_id', '2026-03-05 09:00:00');
)";

class CampaignReport : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // The statements depend on their order: accounts, contacts and campaigns go in before the
        // rows that name them, and contact 1's address changes only after delivery 10 has been
        // stored.
        sql(kFixture);
    }
    // For reports that should succeed; refusals go through failure_of instead, which gives the
    // sentence.
    nlohmann::json report(std::int64_t id) { return run_json("get_campaign_report", {{"campaignId", id}}); }
};

TEST_F(CampaignReport, HoldsEveryDeliveryInQueueOrderEventsNewestFirstAndOneEntryPerAddress) {
    const auto r = report(1);
    EXPECT_EQ(r["campaign"]["name"], "Spring sale!");
    // The total covers all seven statuses, suppressed and cancelled included.
    EXPECT_EQ(r["campaign"]["total"], 7);
    ASSERT_EQ(r["deliveries"].size(), 7u);
    // All seven deliveries have the same queued_at, so time alone cannot give the order 10 to 16;
    // the ids have to settle it.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(r["deliveries"][i]["id"], 10 + static_cast<int>(i));

    // Never attempted: no account, no attempt, nothing said yet; and the contact's address as it is now.
    EXPECT_EQ(r["deliveries"][0], nlohmann::json::parse(R"({"id": 10, "campaignId": 1, "contactId": 1,
        "email": "new@example.com", "smtpAccountId": null, "smtpAccountName": null, "status": "pending",
        "attemptCount": 0, "providerResponse": "", "errorCategory": "", "queuedAt": "2026-03-05 10:00:00",
        "sentAt": null, "nextAttemptAt": null, "updatedAt": "2026-03-05 10:00:00"})"));
    // The name is found through smtp_account_id 5. Deliveries without an account must stay in the
    // report with a null name, as delivery 10 does, so an inner join on accounts would lose them.
    EXPECT_EQ(r["deliveries"][1]["smtpAccountName"], "Main");
    EXPECT_EQ(r["deliveries"][1]["sentAt"], "2026-03-05 10:01:00");
    // Index 2 is delivery 12, the retrying one, and the only row in the fixture with a next
    // attempt time.
    EXPECT_EQ(r["deliveries"][2]["nextAttemptAt"], "2026-03-05 10:20:00");
    EXPECT_EQ(r["deliveries"][2]["errorCategory"], "transient_smtp");
    EXPECT_EQ(r["deliveries"][5]["status"], "cancelled");

    // Only this campaign's events, newest first.
    ASSERT_EQ(r["events"].size(), 3u);
    // Event 4 at 10:06:00 leads, then event 2 at 10:05:00 and event 1 at 10:00:00. Event 3 at
    // 10:05:30 would fall between them but belongs to campaign 2. An empty detail stays an empty
    // string and does not become null.
    EXPECT_EQ(r["events"][0],
              nlohmann::json({{"eventType", "unsubscribed"}, {"detail", ""}, {"createdAt", "2026-03-05 10:06:00"}}));
    EXPECT_EQ(r["events"][2]["eventType"], "started");

    // Two replies from one address in different letter case are one entry: the first event's id, the latest
    // detection, and the greatest account name and attribution of the group.
    EXPECT_EQ(r["unsubscribeCount"], 3);
    // Replies 21 and 22 fold into one address, so four replies give three entries, and
    // unsubscribeCount follows the entries rather than the replies.
    ASSERT_EQ(r["unsubscribes"].size(), 3u);
    // Entries run from the latest detection to the earliest: 13:00, 12:00, 09:00. The early@ reply
    // has the highest id, 24, and still comes last, so ids do not decide the order.
    EXPECT_EQ(r["unsubscribes"][0]["email"], "late@example.org");
    const auto& stop = r["unsubscribes"][1];
    // One entry mixes values from both replies: the id 21 and "sender_fallback" come from the
    // first, "Spare" and 12:00 from the second. It must not be taken for a copy of a single row.
    EXPECT_EQ(stop["id"], 21);
    // Either spelling of the address may be kept for the group, so the comparison is made in lower
    // case.
    EXPECT_EQ(text::fold_ascii_lower(stop["email"].get<std::string>()), "stop@example.org");
    EXPECT_EQ(stop["accountName"], "Spare");
    EXPECT_EQ(stop["attribution"], "sender_fallback");
    EXPECT_EQ(stop["detectedAt"], "2026-03-05 12:00:00");
    EXPECT_EQ(r["unsubscribes"][2]["email"], "early@example.org");
    // The report has exactly five top-level keys; adding one means changing this number.
    EXPECT_EQ(r.size(), 5u);
}

TEST_F(CampaignReport, ADraftHasEmptyListsAndItsOwnEvents) {
    const auto r = report(2);
    // Parts without rows are empty arrays, not null and not missing keys, so a consumer can loop
    // over them directly.
    EXPECT_EQ(r["deliveries"], nlohmann::json::array());
    EXPECT_EQ(r["unsubscribes"], nlohmann::json::array());
    EXPECT_EQ(r["unsubscribeCount"], 0);
    ASSERT_EQ(r["events"].size(), 1u);
    EXPECT_EQ(r["events"][0]["eventType"], "reused");
}

TEST_F(CampaignReport, FailuresAreTheSentenceOfTheStepThatFailed) {
    // An unknown id fails at the campaign itself, in place of giving a report with empty parts.
    EXPECT_EQ(failure_of("get_campaign_report", {{"campaignId", 99}}),
              "Unable to read the campaign: Query returned no rows");
    // 'two' cannot be turned into a number, so SQLite keeps it as text. The campaign's own summary
    // still reads, and the failure belongs to the delivery step.
    sql("UPDATE deliveries SET attempt_count = 'two' WHERE id = 12");
    EXPECT_EQ(failure_of("get_campaign_report", {{"campaignId", 1}}),
              "Unable to read a delivery report: column attempt_count holds text where an integer is expected");
    // The earlier damage is repaired in the same call that makes the next, so the new sentence
    // cannot come from the old fault. Here the deliveries read well again and the events fail.
    sql("UPDATE deliveries SET attempt_count = 2 WHERE id = 12; UPDATE campaign_events SET detail = x'00' WHERE id = "
        "1");
    EXPECT_EQ(failure_of("get_campaign_report", {{"campaignId", 1}}),
              "Unable to read a campaign event: column detail holds a blob where text is expected");
    // Any text repairs the event, so its old wording is not needed. A missing table fails when the
    // query is prepared, a bad value when its row is read, hence "prepare" here and "read" in the
    // two cases before.
    sql("UPDATE campaign_events SET detail = '' WHERE id = 1; DROP TABLE unsubscribe_events");
    EXPECT_EQ(failure_of("get_campaign_report", {{"campaignId", 1}}),
              "Unable to prepare unsubscribe reports: no such table: unsubscribe_events");
}

} // namespace
} // namespace quill::campaigns
