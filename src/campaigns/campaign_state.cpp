// Pausing, cancelling and deleting a campaign.
#include "campaigns/campaign_state.h"

#include <optional>

#include "campaigns/campaign_reader.h"
#include "campaigns/campaign_state_events.h"
#include "campaigns/library_rows.h"
#include "commands/errors.h"
#include "storage/database.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using detail::or_fail;

std::string read_status(storage::Connection& db, std::int64_t campaign_id) {
    return detail::read_one_by_id(db, "SELECT status FROM campaigns WHERE id = ?1", campaign_id,
                                  [](const storage::Row& row) { return row.get<std::string>("status"); });
}

} // namespace

records::Campaign pause_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    const std::int64_t paused = or_fail("Unable to pause the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = 'paused', updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND "
                   "status = 'running'")
            .bind(1, campaign_id)
            .run();
        return db.changes();
    });
    // A campaign that was not running has nothing to pause: no delivery is touched and no event claims a pause.
    if (paused > 0) {
        or_fail("Unable to preserve the active delivery: ", [&] {
            db.prepare("UPDATE deliveries SET status = 'pending', updated_at = CURRENT_TIMESTAMP WHERE campaign_id = "
                       "?1 AND status = 'sending'")
                .bind(1, campaign_id)
                .run();
        });
        or_fail("Unable to record the pause event: ",
                [&] { record_campaign_event(db, campaign_id, "paused", "Campaign paused by the user."); });
    }
    return read_campaign(db, campaign_id);
}

records::Campaign cancel_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    // Taken for writing at once, so that the status read stays true until the commit.
    std::optional<storage::Transaction> tx;
    or_fail("Unable to start campaign cancellation: ", [&] { tx.emplace(db, storage::Transaction::Mode::immediate); });
    const std::string status =
        or_fail("Unable to read the campaign state: ", [&] { return read_status(db, campaign_id); });
    if (status == "completed") throw UserError("A completed campaign cannot be cancelled.");
    or_fail("Unable to cancel the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = 'cancelled', cancelled_at = CURRENT_TIMESTAMP, scheduled_at = NULL, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind(1, campaign_id)
            .run();
    });
    or_fail("Unable to cancel queued deliveries: ", [&] {
        db.prepare("UPDATE deliveries SET status = 'cancelled', next_attempt_at = NULL, updated_at = "
                   "CURRENT_TIMESTAMP WHERE campaign_id = ?1 AND status IN ('pending', 'sending', 'retrying')")
            .bind(1, campaign_id)
            .run();
    });
    or_fail("Unable to record campaign cancellation: ", [&] {
        record_campaign_event(db, campaign_id, "cancelled", "Campaign and all unsent deliveries were cancelled.");
    });
    or_fail("Unable to commit campaign cancellation: ", [&] { tx->commit(); });
    return read_campaign(db, campaign_id);
}

void delete_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    std::string status;
    try {
        status = read_status(db, campaign_id);
    } catch (const storage::SqliteError&) {
        throw UserError("The campaign no longer exists.");
    }
    if (status == "running") throw UserError("Pause the campaign before deleting it.");
    or_fail("Unable to delete the campaign: ",
            [&] { db.prepare("DELETE FROM campaigns WHERE id = ?1").bind(1, campaign_id).run(); });
}

} // namespace quill::campaigns
