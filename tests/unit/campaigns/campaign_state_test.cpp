/*
 * Checks what the campaign commands for pausing, cancelling, deleting, reviewing, reusing and
 * changing settings do in the different campaign statuses. One large table pairs statuses with
 * commands and compares the status, events and delivery rows afterwards; the smaller tests then
 * look at returned fields, exact messages and limits. Each status is set up by writing it and its
 * delivery rows straight into the database, so a test does not have to go through the commands
 * that normally lead there. The setup adds rows without removing old ones and therefore needs a
 * fresh campaign.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "campaign_lifecycle_fixture.h"

namespace quill::campaigns {
namespace {

using nlohmann::json;
using testing::Pairs;

// Campaign 1 in each status, with the delivery rows that status has in practice (contacts 1 to 3, in order).
struct StateSetup {
    const char* status;
    // Written as SQL assignments without a leading comma, which enter() adds; may be empty.
    const char* extra; // further columns of campaign 1
    // Comma-separated statuses in which the first belongs to contact 1, the second to contact 2
    // and so on. An empty text means no rows.
    const char* deliveries;
};
// The command table finds its entries here by status name. The draft entry has to clear
// reviewed_at because the fixture's campaign starts out reviewed.
const StateSetup kStates[] = {
    {"draft", "reviewed_at = NULL", ""},
    {"reviewed", "", ""},
    {"scheduled", "scheduled_at = '2031-01-01 00:00:00'", "pending,pending,suppressed"},
    {"running", "started_at = '2026-01-02 00:00:00'", "sending,retrying,successful"},
    {"paused", "started_at = '2026-01-02 00:00:00'", "pending,failed,successful"},
    {"cancelled", "cancelled_at = '2026-01-03 00:00:00'", "cancelled,successful,cancelled"},
    {"completed", "completed_at = '2026-01-03 00:00:00'", "successful,failed,suppressed"},
};

// An empty text gives no parts rather than one empty part, which is what leaves a draft without
// deliveries. For "pending,failed" it takes 0 to 7, moves past the comma to 8 and takes the rest.
// A comma at the very end adds no empty part.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto comma = text.find(',', at);
        parts.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return parts;
}

// Turns rows into short comma-joined texts so that a whole expected outcome fits on one line of a
// table.
class CampaignState : public testing::CampaignLifecycle {
  protected:
    // Writes the status directly, without the checks a command would make. It only adds
    // deliveries, so calling it twice on the same campaign would leave the rows of both states.
    void enter(const StateSetup& state) {
        sql(std::string("UPDATE campaigns SET status = '") + state.status + "'" +
            (*state.extra ? std::string(", ") + state.extra : "") + " WHERE id = 1");
        // Raised before use, so the first status goes to contact 1.
        int contact = 0;
        for (const auto& status : split(state.deliveries))
            sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, " + std::to_string(++contact) +
                ", '" + status + "')");
    }
    // The delivery statuses of contacts 1 to 3, joined like StateSetup::deliveries.
    std::string delivery_statuses(int campaign = 1) {
        std::string joined;
        // Relies on deliveries() listing the rows in contact order, since only the status is kept.
        for (const auto& [contact, status] : deliveries(campaign))
            joined += (joined.empty() ? "" : ",") + status;
        return joined;
    }
    // No events give an empty text, which is how the table below writes that nothing was recorded.
    std::string event_types(int campaign = 1) {
        std::string joined;
        for (const auto& [type, detail] : events(campaign))
            joined += (joined.empty() ? "" : ",") + type;
        return joined;
    }
    json by_id(int campaign = 1) { return {{"campaignId", campaign}}; }
};

// The filter values differ on purpose from the stored all / subscribed. With equal values the
// command would write no event and a reviewed campaign would not go back to draft. Commands not
// named here take the plain campaignId.
json command_arguments(const std::string& command) {
    if (command == "set_campaign_repeat") return {{"input", {{"campaignId", 1}, {"repeatAfterSeconds", 3600}}}};
    if (command == "set_campaign_recipient_filters")
        return {{"input", {{"campaignId", 1}, {"recipientConsentFilter", "opt_in"}, {"recipientStatusFilter", "all"}}}};
    return {{"campaignId", 1}};
}

// Each case starts from a fresh campaign put into the `from` status, runs one command and compares
// everything it may have touched. A refused command must leave the status and the deliveries alone
// and write no event.
TEST_F(CampaignState, EveryCommandInEveryState) {
    struct Case {
        const char* from;
        const char* command;
        const char* to;         // "<gone>" when the campaign was deleted
        const char* events;     // event types written on campaign 1
        const char* deliveries; // afterwards; nullptr: as they were
        const char* failure;    // nullptr: the command succeeds
    };
    const char* not_draft = "Only a draft campaign can be approved for sending.";
    const char* queued = "Recipient filters can only be changed before a campaign is queued.";
    // Pausing succeeds in each status but only acts on a running campaign, where it turns the
    // sending row back to pending and leaves the retrying one. Cancelling changes pending, sending
    // and retrying rows and keeps finished ones; a second cancel succeeds and records another
    // event. Deleting is refused only while running. Review and filter changes need a draft or
    // reviewed campaign, and a filter change takes the reviewed one back to draft.
    const Case cases[] = {
        {"draft", "pause_campaign", "draft", "", nullptr, nullptr},
        {"reviewed", "pause_campaign", "reviewed", "", nullptr, nullptr},
        {"scheduled", "pause_campaign", "scheduled", "", nullptr, nullptr},
        {"running", "pause_campaign", "paused", "paused", "pending,retrying,successful", nullptr},
        {"paused", "pause_campaign", "paused", "", nullptr, nullptr},
        {"cancelled", "pause_campaign", "cancelled", "", nullptr, nullptr},
        {"completed", "pause_campaign", "completed", "", nullptr, nullptr},

        {"draft", "cancel_campaign", "cancelled", "cancelled", nullptr, nullptr},
        {"reviewed", "cancel_campaign", "cancelled", "cancelled", nullptr, nullptr},
        {"scheduled", "cancel_campaign", "cancelled", "cancelled", "cancelled,cancelled,suppressed", nullptr},
        {"running", "cancel_campaign", "cancelled", "cancelled", "cancelled,cancelled,successful", nullptr},
        {"paused", "cancel_campaign", "cancelled", "cancelled", "cancelled,failed,successful", nullptr},
        {"cancelled", "cancel_campaign", "cancelled", "cancelled", nullptr, nullptr},
        {"completed", "cancel_campaign", "completed", "", nullptr, "A completed campaign cannot be cancelled."},

        {"draft", "delete_campaign", "<gone>", "", "", nullptr},
        {"reviewed", "delete_campaign", "<gone>", "", "", nullptr},
        {"scheduled", "delete_campaign", "<gone>", "", "", nullptr},
        {"running", "delete_campaign", "running", "", nullptr, "Pause the campaign before deleting it."},
        {"paused", "delete_campaign", "<gone>", "", "", nullptr},
        {"cancelled", "delete_campaign", "<gone>", "", "", nullptr},
        {"completed", "delete_campaign", "<gone>", "", "", nullptr},

        {"draft", "review_campaign", "reviewed", "reviewed", nullptr, nullptr},
        {"reviewed", "review_campaign", "reviewed", "reviewed", nullptr, nullptr},
        {"scheduled", "review_campaign", "scheduled", "", nullptr, not_draft},
        {"running", "review_campaign", "running", "", nullptr, not_draft},
        {"paused", "review_campaign", "paused", "", nullptr, not_draft},
        {"cancelled", "review_campaign", "cancelled", "", nullptr, not_draft},
        {"completed", "review_campaign", "completed", "", nullptr, not_draft},

        {"draft", "set_campaign_recipient_filters", "draft", "recipient_filters_updated", nullptr, nullptr},
        {"reviewed", "set_campaign_recipient_filters", "draft", "recipient_filters_updated", nullptr, nullptr},
        {"scheduled", "set_campaign_recipient_filters", "scheduled", "", nullptr, queued},
        {"running", "set_campaign_recipient_filters", "running", "", nullptr, queued},
        {"paused", "set_campaign_recipient_filters", "paused", "", nullptr, queued},
        {"cancelled", "set_campaign_recipient_filters", "cancelled", "", nullptr, queued},
        {"completed", "set_campaign_recipient_filters", "completed", "", nullptr, queued},

        // The interval is a setting of every campaign; reuse copies any campaign and leaves the source as it is.
        {"draft", "set_campaign_repeat", "draft", "", nullptr, nullptr},
        {"running", "set_campaign_repeat", "running", "", nullptr, nullptr},
        {"completed", "set_campaign_repeat", "completed", "", nullptr, nullptr},
        {"draft", "reuse_campaign", "draft", "", nullptr, nullptr},
        {"running", "reuse_campaign", "running", "", nullptr, nullptr},
        {"completed", "reuse_campaign", "completed", "", nullptr, nullptr},
        {"cancelled", "reuse_campaign", "cancelled", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " + " + c.command);
        fresh_campaign();
        const StateSetup* setup = nullptr;
        for (const auto& s : kStates)
            if (std::string(s.status) == c.from) setup = &s;
        // enter() dereferences the pointer, so a `from` status that kStates lacks has to end the
        // test here.
        ASSERT_NE(setup, nullptr);
        enter(*setup);
        // The one call covers both outcomes, because failure_of() gives "<no failure>" when the
        // command succeeds.
        const std::string failure = failure_of(c.command, command_arguments(c.command));
        EXPECT_EQ(failure, c.failure ? c.failure : "<no failure>");
        // The inner SELECT yields NULL when the row is missing, so a deleted campaign and a
        // changed status can be compared in the same way.
        EXPECT_EQ(scalar("SELECT COALESCE((SELECT status FROM campaigns WHERE id = 1), '<gone>')"), c.to);
        EXPECT_EQ(event_types(), c.events);
        // A null entry falls back to the rows that enter() wrote. Deleted campaigns give an empty
        // text instead, since their rows are gone.
        EXPECT_EQ(delivery_statuses(), c.deliveries ? c.deliveries : setup->deliveries);
        const bool reused = std::string(c.command) == "reuse_campaign";
        // Reuse has to add exactly one campaign, and the other commands none.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM campaigns WHERE id <> 1"), reused ? "1" : "0");
    }
}

// Both rows end up pending: the one that was being sent and the one that was still waiting.
TEST_F(CampaignState, PauseLeavesTheSendingDeliveryPending) {
    enter({"running", "", "sending,pending"});
    const json campaign = run_json("pause_campaign", by_id());
    EXPECT_EQ(campaign["status"], "paused");
    EXPECT_EQ(campaign["pending"], 2);
    EXPECT_EQ(events(), (Pairs{{"paused", "Campaign paused by the user."}}));
}

// Besides the campaign's own schedule, the retry time of each unsent delivery has to go too, so
// the test sets one before cancelling.
TEST_F(CampaignState, CancelClearsTheScheduleAndRecordsWhen) {
    enter({"scheduled", "scheduled_at = '2031-01-01 00:00:00'", "pending"});
    sql("UPDATE deliveries SET next_attempt_at = '2031-01-01 00:00:00'");
    const json campaign = run_json("cancel_campaign", by_id());
    EXPECT_TRUE(campaign["scheduledAt"].is_null());
    EXPECT_FALSE(campaign["cancelledAt"].is_null());
    // scalar() gives a database null as the text NULL.
    EXPECT_EQ(scalar("SELECT next_attempt_at FROM deliveries"), "NULL");
    EXPECT_EQ(events(), (Pairs{{"cancelled", "Campaign and all unsent deliveries were cancelled."}}));
}

// Delete and reuse say that the campaign is gone, whereas the others fail while reading it and
// name what they tried to read.
TEST_F(CampaignState, UnknownCampaigns) {
    EXPECT_EQ(failure_of("delete_campaign", by_id(99)), "The campaign no longer exists.");
    EXPECT_EQ(failure_of("reuse_campaign", by_id(99)), "The campaign no longer exists.");
    EXPECT_EQ(failure_of("cancel_campaign", by_id(99)), "Unable to read the campaign state: Query returned no rows");
    EXPECT_EQ(failure_of("review_campaign", by_id(99)),
              "Unable to read the campaign review state: Query returned no rows");
    EXPECT_EQ(failure_of("pause_campaign", by_id(99)), "Unable to read the campaign: Query returned no rows");
}

// Starts from paused because a running campaign cannot be deleted. The contacts belong to their
// lists and not to the campaign, so all three must survive.
TEST_F(CampaignState, DeleteTakesTheDependentRows) {
    enter({"paused", "", "pending,successful"});
    sql("INSERT INTO campaign_events (campaign_id, event_type) VALUES (1, 'started');"
        "INSERT INTO campaign_attachments (campaign_id, filename, content_type, size_bytes, data) "
        "VALUES (1, 'a.txt', 'text/plain', 1, x'41')");
    EXPECT_EQ(run("delete_campaign", by_id()), "null");
    // Counts whole tables without a filter, which works because campaign 1 is the only one here.
    // The table name is added to the message to show which count was wrong.
    for (const char* table :
         {"campaign_lists", "campaign_smtp_accounts", "deliveries", "campaign_events", "campaign_attachments"})
        EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts"), "3");
}

// A reuse takes over content, audience, accounts and files but none of the history: no deliveries,
// no timestamps and no events of the source.
TEST_F(CampaignState, ReuseCopiesContentAudiencesRotationAndFiles) {
    // The source gets unusual values in the copied columns, so that a copy that merely fell back
    // to defaults would show up. It also gets a second list, a disabled account and two files to
    // check that the related rows come along in full.
    sql(R"(
UPDATE campaigns SET status = 'completed', message_format = 'plain', html_body = '<p>h</p>', text_body = 't',
    delay_min_seconds = 5, delay_max_seconds = 9, verify_before_send = 0, signature_html = '<br>s',
    signature_text = '-- s', recipient_consent_filter = 'opt_in', recipient_status_filter = 'all',
    unsubscribe_enabled = 0, repeat_after_seconds = 3600, ignore_smtp_daily_limit = 1,
    started_at = '2026-01-02 00:00:00', completed_at = '2026-01-03 00:00:00', scheduled_at = '2026-01-04 00:00:00';
INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 2);
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (2, 'Spare', 'h', 587, 'starttls', 'u', 'b@example.com', 'b@example.com');
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) VALUES (1, 2, 0, 40);
INSERT INTO campaign_attachments (campaign_id, filename, content_type, size_bytes, data)
    VALUES (1, 'b.pdf', 'application/pdf', 2, x'0102'), (1, 'a.txt', 'text/plain', 1, x'41');
INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'successful');
INSERT INTO campaign_events (campaign_id, event_type) VALUES (1, 'completed');
)");
    const json copy = run_json("reuse_campaign", by_id());
    EXPECT_EQ(copy["id"], 2);
    EXPECT_EQ(copy["name"], "Spring offer \u00b7 Reuse");
    EXPECT_EQ(copy["status"], "draft");
    // The source is read back through a command so that both sides have the same JSON form.
    json source;
    for (const json& campaign : run_json("list_campaigns"))
        if (campaign["id"] == 1) source = campaign;
    for (const char* same : {"subject", "messageFormat", "htmlBody", "textBody", "listId", "listIds", "listNames",
                             "delayMinSeconds", "delayMaxSeconds", "verifyBeforeSend", "signatureHtml", "signatureText",
                             "recipientConsentFilter", "recipientStatusFilter", "smtpAccounts"})
        EXPECT_EQ(copy[same], source[same]) << same;
    // These three settings are not copied. The source has them at 0, 3600 and 1, while the copy
    // starts with unsubscribe on, no repeat and no override.
    EXPECT_EQ(copy["unsubscribeEnabled"], true);
    EXPECT_EQ(copy["repeatAfterSeconds"], 0);
    EXPECT_EQ(copy["ignoreSmtpDailyLimit"], false);
    EXPECT_EQ(copy["total"], 0);
    // Without a test send or a review the copy has to pass both steps again before it can be
    // queued.
    for (const char* unset : {"startedAt", "completedAt", "testSentAt", "reviewedAt", "scheduledAt", "cancelledAt"})
        EXPECT_TRUE(copy[unset].is_null()) << unset;
    ASSERT_EQ(copy["attachments"].size(), 2u);
    // The files keep the order in which they were added; sorted by name, a.txt would come first.
    EXPECT_EQ(copy["attachments"][0]["filename"], "b.pdf");
    // The content is checked in the database, byte for byte, as the other checks only cover the
    // file's name and number.
    EXPECT_EQ(scalar("SELECT hex(data) FROM campaign_attachments WHERE campaign_id = 2 AND filename = 'b.pdf'"),
              "0102");
    EXPECT_EQ(events(2), (Pairs{{"reused", "Campaign draft created from a previous campaign."}}));
    // The source has only the event it had before, as the reuse is recorded on the copy.
    EXPECT_EQ(event_types(1), "completed");
}

// Approval needs an earlier test send and at least one recipient who may be written to. One of
// three contacts is suppressed, so the event reports 2.
TEST_F(CampaignState, ReviewNeedsATestSendAndRecipients) {
    sql("UPDATE campaigns SET status = 'draft', reviewed_at = NULL, test_sent_at = NULL");
    EXPECT_EQ(failure_of("review_campaign", by_id()),
              "Send a successful test email before approving the final campaign.");
    sql("UPDATE campaigns SET test_sent_at = '2026-01-01 09:00:00'; "
        "INSERT INTO suppressions (email, scope, reason) VALUES ('c1@example.com', 'global', 'bounce')");
    const json campaign = run_json("review_campaign", by_id());
    EXPECT_EQ(campaign["status"], "reviewed");
    EXPECT_FALSE(campaign["reviewedAt"].is_null());
    EXPECT_EQ(events(), (Pairs{{"reviewed", "Final campaign review approved for 2 eligible recipient(s)."}}));
    // The campaign is already reviewed here, yet a new review counts the recipients again and
    // refuses the emptied list.
    sql("DELETE FROM list_contacts");
    EXPECT_EQ(failure_of("review_campaign", by_id()), "This list has no eligible, non-suppressed recipients.");
}

// A start (or a test send) that lands between the review's checks and its write keeps its state.
TEST_F(CampaignState, ReviewOfACampaignThatChangedMeanwhileChangesNothing) {
    // The trigger plays the part of the other writer. It fires on the review's own update, sets
    // the status to running, and then RAISE(IGNORE) drops the review's change while keeping the
    // trigger's. The review thus finds that its write had no effect and reports the conflict.
    sql("CREATE TRIGGER started_meanwhile BEFORE UPDATE OF reviewed_at ON campaigns BEGIN "
        "UPDATE campaigns SET status = 'running' WHERE id = OLD.id; SELECT RAISE(IGNORE); END");
    EXPECT_EQ(failure_of("review_campaign", by_id()),
              "The campaign changed while its review was being approved. Check it and try again.");
    EXPECT_EQ(status(), "running");
    EXPECT_EQ(events(), Pairs{});
}

// Zero switches repeating off, and otherwise 60 to 31,536,000 seconds are allowed, the upper end
// being 365 times 86,400. Values from 1 to 59 have a message of their own, while negative and
// larger ones share the range message.
TEST_F(CampaignState, RepeatDelayBounds) {
    const char* range = "Choose a repeat delay between 1 minute and 365 days, or set it to zero.";
    const struct {
        std::int64_t seconds;
        const char* failure;
    } cases[] = {
        {0, nullptr},
        {60, nullptr},
        {31'536'000, nullptr},
        {59, "The repeat delay must be at least one minute."},
        {1, "The repeat delay must be at least one minute."},
        {31'536'001, range},
        {-1, range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The command would refuse 7 itself, so finding it afterwards proves that a refused value
        // was not written.
        sql("UPDATE campaigns SET repeat_after_seconds = 7");
        const json input = {{"input", {{"campaignId", 1}, {"repeatAfterSeconds", c.seconds}}}};
        EXPECT_EQ(failure_of("set_campaign_repeat", input), c.failure ? c.failure : "<no failure>");
        EXPECT_EQ(scalar("SELECT repeat_after_seconds FROM campaigns"), c.failure ? "7" : std::to_string(c.seconds));
    }
    EXPECT_EQ(failure_of("set_campaign_repeat", {{"input", {{"campaignId", 99}, {"repeatAfterSeconds", 60}}}}),
              "Unable to read the campaign: Query returned no rows");
}

// Sending the stored filters again changes nothing and keeps the approval. A real change alters
// who receives the mail, so it clears the test send and the review and returns the campaign to
// draft.
TEST_F(CampaignState, FilterChangesResetTheReviewOnlyWhenTheyChange) {
    const auto filters = [](const char* consent, const char* status) {
        return json{
            {"input", {{"campaignId", 1}, {"recipientConsentFilter", consent}, {"recipientStatusFilter", status}}}};
    };
    // The stored filters are the defaults: all / subscribed.
    const json same = run_json("set_campaign_recipient_filters", filters("all", "subscribed"));
    EXPECT_EQ(same["status"], "reviewed");
    EXPECT_FALSE(same["testSentAt"].is_null());
    EXPECT_EQ(events(), Pairs{});

    const json changed = run_json("set_campaign_recipient_filters", filters("opt_out", "unsubscribed"));
    EXPECT_EQ(changed["status"], "draft");
    EXPECT_EQ(changed["recipientConsentFilter"], "opt_out");
    EXPECT_EQ(changed["recipientStatusFilter"], "unsubscribed");
    EXPECT_TRUE(changed["testSentAt"].is_null());
    EXPECT_TRUE(changed["reviewedAt"].is_null());
    EXPECT_EQ(events(), (Pairs{{"recipient_filters_updated",
                                "Campaign consent and status filters were updated; test and review approval reset."}}));

    // Filter names are compared exactly, so the capital letter in Opt_in is enough for a refusal.
    EXPECT_EQ(failure_of("set_campaign_recipient_filters", filters("Opt_in", "all")),
              "Choose All, Opt-in (including Unknown), or Opt-out for consent.");
    EXPECT_EQ(failure_of("set_campaign_recipient_filters", filters("all", "deleted")),
              "Choose All, Subscribe, or Unsubscribe for contact status.");
    // A draft that was ever queued keeps its filters.
    sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'cancelled')");
    // The campaign is a draft at this point, so the refusal comes from the delivery row, and a
    // cancelled one is enough.
    EXPECT_EQ(failure_of("set_campaign_recipient_filters", filters("all", "all")),
              "Recipient filters can only be changed before a campaign is queued.");
    EXPECT_EQ(failure_of("set_campaign_recipient_filters",
                         {{"input",
                           {{"campaignId", 99}, {"recipientConsentFilter", "all"}, {"recipientStatusFilter", "all"}}}}),
              "Unable to read the campaign recipient filters: Query returned no rows");
}

} // namespace
} // namespace quill::campaigns
