/*
 * Builds and shows the desktop notices for the start and the end of a campaign run. Both notify
 * functions take the same path: open the database, check the setting, read what the text needs,
 * then pass the notice to show. The two functions that word the notices use only their arguments,
 * so they need neither a database nor the application state. Database errors are absorbed on the
 * way and cost at most the notice or the campaign's name in it.
 */
#include "delivery/campaign_notices.h"

#include "commands/invocation.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::delivery {

namespace {

// Off when the setting cannot be read: a notice nobody asked for is worse than a missing one.
bool notifications_enabled(storage::Connection& db) {
    try {
        auto query = db.prepare("SELECT notifications_enabled FROM settings WHERE id = 1");
        const storage::Row row(query);
        // A missing settings row also counts as off: step() is then false and the column is not
        // read.
        return query.step() && row.get<std::int64_t>("notifications_enabled") != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// A missing row and a failed read both fall back to the generic word, so the start notice still
// appears. The completion notice differs: without its row it is dropped.
std::string campaign_name(storage::Connection& db, std::int64_t campaign_id) {
    try {
        auto query = db.prepare("SELECT name FROM campaigns WHERE id = ?1");
        query.bind(1, campaign_id);
        const storage::Row row(query);
        if (query.step()) return row.get<std::string>("name");
    } catch (const std::exception&) {
    }
    return "Campaign";
}

std::optional<CampaignRunSummary> read_run_summary(storage::Connection& db, std::int64_t campaign_id) {
    // The left join keeps a campaign that has no deliveries, with all three sums at 0. Rows in
    // other states add to none of them: 3 successful, 1 failed and 1 pending report as 3, 1 and 0.
    auto query =
        db.prepare("SELECT c.name, c.status, c.completed_at, c.repeat_after_seconds, "
                   "COALESCE(SUM(CASE WHEN d.status = 'successful' THEN 1 ELSE 0 END), 0) AS successful, "
                   "COALESCE(SUM(CASE WHEN d.status = 'failed' THEN 1 ELSE 0 END), 0) AS failed, "
                   "COALESCE(SUM(CASE WHEN d.status = 'suppressed' THEN 1 ELSE 0 END), 0) AS suppressed "
                   "FROM campaigns c LEFT JOIN deliveries d ON d.campaign_id = c.id WHERE c.id = ?1 GROUP BY c.id");
    query.bind(1, campaign_id);
    const storage::Row row(query);
    // Grouping by the campaign id is what makes an unknown id return no row; an aggregate without
    // GROUP BY would return one row of empty values.
    if (!query.step()) return std::nullopt;
    return CampaignRunSummary{row.get<std::string>("name"),
                              row.get<std::string>("status"),
                              row.get<std::optional<std::string>>("completed_at"),
                              row.get<std::int64_t>("repeat_after_seconds"),
                              row.get<std::int64_t>("successful"),
                              row.get<std::int64_t>("failed"),
                              row.get<std::int64_t>("suppressed")};
}

// Catches everything, not just std::exception as the callers do, so whatever a notifier throws
// stops here. A state without a notifier shows nothing.
void show(const core::AppState& state, const core::Notice& notice) {
    if (!state.notifier) return;
    try {
        state.notifier->notify(notice);
    } catch (...) {
        // The notification service's failures never reach the campaign.
    }
}

} // namespace

core::Notice campaign_started_notice(std::string_view campaign_name) {
    return {"Quillstone campaign started",
            "\u201c" + std::string(campaign_name) + "\u201d is now sending in the background."};
}

std::optional<core::Notice> campaign_completed_notice(const CampaignRunSummary& summary) {
    // A repeating campaign is 'scheduled' again once a run has ended, so that status counts as
    // finished when completed_at is set. Without completed_at it is still waiting for its first
    // run and gets no notice; a paused campaign gets none even if an earlier run left the time
    // set.
    const bool repeats = summary.status == "scheduled";
    if (!summary.completed_at || (summary.status != "completed" && !repeats)) return std::nullopt;
    std::string body = "\"" + summary.name + "\" finished. Successful: " + std::to_string(summary.successful) +
                       " - Failed: " + std::to_string(summary.failed) +
                       " - Suppressed: " + std::to_string(summary.suppressed) + ".";
    // Both conditions are needed: a 'completed' campaign promises no further run, even with a
    // repeat interval stored.
    if (repeats && summary.repeat_after_seconds > 0) body += " The next run is scheduled.";
    return core::Notice{"Quillstone campaign completed", std::move(body)};
}

void notify_campaign_started(const core::AppState& state, std::int64_t campaign_id) {
    try {
        auto db = storage::open_database(state.database_path);
        if (!notifications_enabled(db)) return;
        show(state, campaign_started_notice(campaign_name(db, campaign_id)));
    } catch (const std::exception&) {
        // No database, no notice.
    }
}

void notify_campaign_completed(const core::AppState& state, std::int64_t campaign_id) {
    try {
        auto db = storage::open_database(state.database_path);
        if (!notifications_enabled(db)) return;
        const auto summary = read_run_summary(db, campaign_id);
        if (!summary) return;
        if (auto notice = campaign_completed_notice(*summary)) show(state, *notice);
    } catch (const std::exception&) {
        // A summary that cannot be read gives no notice.
    }
}

} // namespace quill::delivery
