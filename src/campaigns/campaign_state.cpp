// Pausing, cancelling and deleting a campaign.
#include "campaigns/campaign_state.h"

#include <optional>

#include "campaigns/campaign_reader.h"
#include "campaigns/lifecycle/transitions.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using storage::or_fail;

std::string read_status(storage::Connection& db, std::int64_t campaign_id) {
    return lifecycle::read_campaign_status(db, campaign_id);
}

} // namespace

// No status is tested here; the lifecycle call decides whether there is anything to pause. The
// campaign is read afterwards, so the answer shows the stored result either way.
records::Campaign pause_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    lifecycle::pause_by_user(db, campaign_id);
    return read_campaign(db, campaign_id);
}

records::Campaign cancel_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    // Taken for writing at once, so that the status read stays true until the commit.
    std::optional<storage::Transaction> tx;
    // The optional lets the transaction be opened inside the lambda, where a failure gets this
    // message, and still live on until the commit below.
    or_fail("Unable to start campaign cancellation: ", [&] { tx.emplace(db, storage::Transaction::Mode::immediate); });
    const std::string status =
        or_fail("Unable to read the campaign state: ", [&] { return read_status(db, campaign_id); });
    // Thrown before anything is written. Other statuses, including an already cancelled campaign,
    // go on to cancel_run.
    if (status == "completed") throw UserError("A completed campaign cannot be cancelled.");
    lifecycle::cancel_run(db, campaign_id);
    or_fail("Unable to commit campaign cancellation: ", [&] { tx->commit(); });
    return read_campaign(db, campaign_id);
}

void delete_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    std::string status;
    // A storage error while reading the status is answered as a missing campaign, and the delete
    // is not attempted.
    try {
        status = read_status(db, campaign_id);
    } catch (const storage::SqliteError&) {
        throw UserError("The campaign no longer exists.");
    }
    if (status == "running") throw UserError("Pause the campaign before deleting it.");
    // Only the campaigns row is named; the dependent rows have no statement of their own here, so
    // this function relies on the database to remove them.
    or_fail("Unable to delete the campaign: ",
            [&] { db.prepare("DELETE FROM campaigns WHERE id = ?1").bind(1, campaign_id).run(); });
}

} // namespace quill::campaigns
