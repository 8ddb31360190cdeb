/*
 * Checks which desktop notices and page events a campaign's progress produces, and their exact
 * wording. Each test puts campaign rows into a given state with SQL, calls a notice function on
 * the shared application state, and reads back what a recording notifier or recording app handle
 * received. The notice functions take only a campaign id, so name, counts and settings come from
 * the database at the time of the call. A notice that cannot or should not be shown is dropped
 * without an exception.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/invocation.h"
#include "core/notifier.h"
#include "database_command_test.h"
#include "delivery/campaign_notices.h"
#include "recording_ports.h"

namespace quill::delivery {
namespace {

using quill::testing::RecordingNotifier;

// Stands in for the shell and keeps emitted events in order. Exit requests are ignored because
// these tests cause none that matter.
class RecordingApp final : public commands::AppHandle {
  public:
    void request_exit(int) override {}
    void emit_event(std::string_view name, std::string_view payload) override {
        // The views are copied into strings, since the text they point to need not outlive the
        // call.
        events.emplace_back(std::string(name), std::string(payload));
    }
    std::vector<std::pair<std::string, std::string>> events;
};

class CampaignNotices : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        // The state and the fixture share one recorder, so a test can take it out of the state and
        // still read what was shown.
        state_->notifier = notifier_;
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'All');"
            "INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Spring offer', 's', 1)");
    }
    // Bodies of the notices shown so far (titles checked where they matter).
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& notice : notifier_->notices())
            out.push_back(notice.body);
        return out;
    }
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(CampaignNotices, StartedNoticeNamesTheCampaign) {
    notify_campaign_started(*state_, 1);
    // Id 42 has no row, so the notice falls back to the plain word "Campaign" and is still shown.
    notify_campaign_started(*state_, 42); // deleted meanwhile
    const auto notices = notifier_->notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "Quillstone campaign started");
    EXPECT_EQ(notices[0].body, "\u201cSpring offer\u201d is now sending in the background.");
    EXPECT_EQ(notices[1].body, "\u201cCampaign\u201d is now sending in the background.");
}

TEST_F(CampaignNotices, CompletedNoticeFollowsTheRunsEnd) {
    struct Case {
        const char* status;
        // Pasted into the UPDATE as it stands, so a time carries its own quotes and NULL has none.
        const char* completed_at; // SQL
        int repeat_after_seconds;
        const char* body; // nullptr: no notice
    };
    const char* finished = "\"Spring offer\" finished. Successful: 2 - Failed: 1 - Suppressed: 3.";
    // A scheduled campaign counts as finished only when completed_at is set; with NULL it has not
    // run yet and stays quiet. The sentence about the next run needs both the scheduled status and
    // a repeat interval above zero, so 'scheduled' with 0 gives the plain text.
    const Case cases[] = {
        {"completed", "'2026-01-01 10:00:00'", 0, finished},
        // A completed repeating campaign waits for its next run only once it is scheduled again.
        {"completed", "'2026-01-01 10:00:00'", 3600, finished},
        {"scheduled", "'2026-01-01 10:00:00'", 3600,
         "\"Spring offer\" finished. Successful: 2 - Failed: 1 - Suppressed: 3. The next run is scheduled."},
        {"scheduled", "'2026-01-01 10:00:00'", 0, finished},
        {"scheduled", "NULL", 3600, nullptr},
        {"paused", "'2026-01-01 10:00:00'", 0, nullptr},
        {"cancelled", "'2026-01-01 10:00:00'", 0, nullptr},
        {"running", "NULL", 0, nullptr},
    };
    // Seven deliveries give 2 successful, 1 failed and 3 suppressed; the seventh is cancelled and
    // appears in none of the three figures.
    sql("INSERT INTO contacts (id, email, consent_source) VALUES (1, 'a@x', 'f'), (2, 'b@x', 'f'), (3, 'c@x', 'f'),"
        " (4, 'd@x', 'f'), (5, 'e@x', 'f'), (6, 'f@x', 'f'), (7, 'g@x', 'f');"
        "INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'successful'), (1, 2, 'successful'),"
        " (1, 3, 'failed'), (1, 4, 'suppressed'), (1, 5, 'suppressed'), (1, 6, 'suppressed'), (1, 7, 'cancelled')");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.completed_at + " " + std::to_string(c.repeat_after_seconds));
        sql(std::string("UPDATE campaigns SET status = '") + c.status + "', completed_at = " + c.completed_at +
            ", repeat_after_seconds = " + std::to_string(c.repeat_after_seconds));
        // The recorder keeps the notices of earlier rounds, so each round compares against the
        // number it started with.
        const auto before = notifier_->notices().size();
        notify_campaign_completed(*state_, 1);
        const auto notices = notifier_->notices();
        if (!c.body) {
            EXPECT_EQ(notices.size(), before);
            continue;
        }
        // An assertion and not an expectation, because back() below needs at least one notice.
        ASSERT_EQ(notices.size(), before + 1);
        EXPECT_EQ(notices.back().title, "Quillstone campaign completed");
        EXPECT_EQ(notices.back().body, c.body);
    }
}

TEST_F(CampaignNotices, CompletedNoticeOfACampaignWithoutDeliveries) {
    sql("UPDATE campaigns SET status = 'completed', completed_at = '2026-01-01 10:00:00'");
    notify_campaign_completed(*state_, 1);
    // Unlike the start notice, a completed notice for an unknown campaign is not shown at all, so
    // the list below holds one entry.
    notify_campaign_completed(*state_, 42);
    // Without deliveries the three figures read 0 and are not left blank.
    EXPECT_EQ(bodies(),
              std::vector<std::string>{"\"Spring offer\" finished. Successful: 0 - Failed: 0 - Suppressed: 0."});
}

TEST_F(CampaignNotices, NothingIsShownWhileNotificationsAreOffOrUnavailable) {
    sql("UPDATE campaigns SET status = 'completed', completed_at = '2026-01-01 10:00:00';"
        "UPDATE settings SET notifications_enabled = 0");
    // The campaign is in a state that would give a completed notice, so the setting alone keeps
    // both calls silent.
    notify_campaign_started(*state_, 1);
    notify_campaign_completed(*state_, 1);
    EXPECT_TRUE(notifier_->notices().empty());

    sql("UPDATE settings SET notifications_enabled = 1");
    // With the setting back on, the missing notifier is now the one thing that prevents a notice.
    state_->notifier = nullptr;
    notify_campaign_started(*state_, 1);
    state_->notifier = notifier_;
    // The folder "missing" does not exist, so the database cannot be opened. The notifier is back
    // in place, which shows that the failed read suppresses the notice without throwing.
    state_->database_path = folder_.path() / "missing" / "quillstone.sqlite3";
    notify_campaign_started(*state_, 1);
    EXPECT_TRUE(notifier_->notices().empty());
}

TEST_F(CampaignNotices, ContactsChangedGoesToThePageWithoutPayload) {
    emit_contacts_changed(*state_); // no shell: nothing to tell, no failure
    RecordingApp app;
    // The state holds a plain pointer to this local object, so app has to outlive the calls that
    // use it.
    state_->app_handle = &app;
    emit_contacts_changed(*state_);
    // One entry shows that the earlier call without a shell was not queued for later. The payload
    // is the JSON text "null", not an empty string.
    EXPECT_EQ(app.events, (std::vector<std::pair<std::string, std::string>>{{"quillstone-contacts-changed", "null"}}));
}

} // namespace
} // namespace quill::delivery
