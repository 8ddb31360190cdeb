// Approving the final review, and the settings that decide who receives a campaign and when it repeats.
#include <optional>
#include <tuple>

#include "campaigns/campaign_reader.h"
#include "campaigns/campaign_state.h"
#include "campaigns/lifecycle/campaign_events.h"
#include "campaigns/lifecycle/recipients.h"
#include "campaigns/lifecycle/transitions.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using storage::or_fail;

// 365 * 86,400 = 31,536,000 seconds; this value itself is still accepted.
constexpr std::int64_t kMaxRepeatSeconds = 365LL * 24 * 60 * 60;

// What is needed to decide whether the filters may change and whether they would change at all,
// read in one query.
struct FilterState {
    std::string status;
    std::string consent_filter;
    std::string status_filter;
    // Counts deliveries of every status, finished ones included, so any value above 0 shows that
    // the campaign has been queued.
    std::int64_t deliveries = 0;
};

// The LEFT JOIN keeps a campaign without deliveries, and COUNT(d.id) skips its NULL id to give 0,
// where COUNT(*) would give 1. GROUP BY makes an unknown id yield no row instead of one aggregate
// row full of NULLs.
FilterState read_filter_state(storage::Connection& db, std::int64_t campaign_id) {
    return storage::read_one_by_id(
        db,
        "SELECT c.status, c.recipient_consent_filter, c.recipient_status_filter, COUNT(d.id) AS deliveries "
        "FROM campaigns c LEFT JOIN deliveries d ON d.campaign_id = c.id WHERE c.id = ?1 GROUP BY c.id",
        campaign_id, [](const storage::Row& row) {
            return FilterState{row.get<std::string>("status"), row.get<std::string>("recipient_consent_filter"),
                               row.get<std::string>("recipient_status_filter"), row.get<std::int64_t>("deliveries")};
        });
}

} // namespace

// The checks run from the cheapest to the count of recipients, and the first to fail decides the
// message. The status is written only by approve_review, after all of them have passed.
records::Campaign review_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    const auto [tested, status] = or_fail("Unable to read the campaign review state: ", [&] {
        return storage::read_one_by_id(
            db, "SELECT test_sent_at, status FROM campaigns WHERE id = ?1", campaign_id, [](const storage::Row& row) {
                // Only the presence of a test time matters here, not how long ago it was.
                return std::pair(!row.is_null("test_sent_at"), row.get<std::string>("status"));
            });
    });
    if (!tested) throw UserError("Send a successful test email before approving the final campaign.");
    // A campaign already reviewed may be approved again, which counts its recipients afresh.
    if (status != "draft" && status != "reviewed")
        throw UserError("Only a draft campaign can be approved for sending.");
    const std::int64_t eligible = or_fail("Unable to count final recipients: ",
                                          [&] { return lifecycle::count_campaign_recipients(db, campaign_id); });
    if (eligible == 0) throw UserError("This list has no eligible, non-suppressed recipients.");
    // No transaction spans the reads above and this step, so the campaign can change in between. A
    // false result means the approval didn't take hold, and the user is asked to look again.
    if (!lifecycle::approve_review(db, campaign_id, eligible))
        throw UserError("The campaign changed while its review was being approved. Check it and try again.");
    return read_campaign(db, campaign_id);
}

records::Campaign set_campaign_repeat(const core::AppState& state, const records::SetCampaignRepeatInput& input) {
    // Together the two checks let through 0 and 60 to 31,536,000. Negative or larger values fail
    // here; 1 to 59 fail at the next check with their own message. Both run before the database is
    // opened.
    if (input.repeat_after_seconds < 0 || input.repeat_after_seconds > kMaxRepeatSeconds)
        throw UserError("Choose a repeat delay between 1 minute and 365 days, or set it to zero.");
    if (input.repeat_after_seconds > 0 && input.repeat_after_seconds < 60)
        throw UserError("The repeat delay must be at least one minute.");
    auto db = storage::open_database(state.database_path);
    // The status isn't consulted, so the interval can be changed at any stage of the campaign. An
    // unknown id updates no row and raises no error here; the read below has to deal with it.
    or_fail("Unable to save the campaign repeat interval: ", [&] {
        db.prepare("UPDATE campaigns SET repeat_after_seconds = ?2, updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(input.campaign_id, input.repeat_after_seconds)
            .run();
    });
    return read_campaign(db, input.campaign_id);
}

records::Campaign set_campaign_recipient_filters(const core::AppState& state,
                                                 const records::SetCampaignRecipientFiltersInput& input) {
    // An empty result means both filters are acceptable; otherwise it holds the sentence for the
    // user.
    if (auto problem =
            lifecycle::validate_recipient_filters(input.recipient_consent_filter, input.recipient_status_filter))
        throw UserError(*problem);
    auto db = storage::open_database(state.database_path);
    const FilterState current = or_fail("Unable to read the campaign recipient filters: ",
                                        [&] { return read_filter_state(db, input.campaign_id); });
    // The status alone is not enough: a draft that has any delivery row is refused too.
    if ((current.status != "draft" && current.status != "reviewed") || current.deliveries > 0)
        throw UserError("Recipient filters can only be changed before a campaign is queued.");
    // Saving the same filters again must not cost the user the test and the approval, so it
    // returns before the reset and logs no event.
    if (current.consent_filter == input.recipient_consent_filter &&
        current.status_filter == input.recipient_status_filter)
        return read_campaign(db, input.campaign_id);
    // The filters and the return to draft stand or fall together, as one statement did before.
    or_fail("Unable to update the campaign recipient filters: ", [&] {
        // If return_to_draft throws, the commit is not reached, so new filters are never committed
        // alongside an approval given for the old ones.
        storage::Transaction tx(db);
        db.prepare("UPDATE campaigns SET recipient_consent_filter = ?2, recipient_status_filter = ?3, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(input.campaign_id, input.recipient_consent_filter, input.recipient_status_filter)
            .run();
        lifecycle::return_to_draft(db, input.campaign_id);
        tx.commit();
    });
    // Runs after the commit, so the event is written only for a change that has been stored.
    or_fail("Unable to record the recipient filter update: ", [&] {
        lifecycle::record_campaign_event(db, input.campaign_id, "recipient_filters_updated",
                                         "Campaign consent and status filters were updated; test and review "
                                         "approval reset.");
    });
    return read_campaign(db, input.campaign_id);
}

} // namespace quill::campaigns
