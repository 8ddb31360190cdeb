/*
 * Finds the next delivery a campaign should send and settles one whose contact stopped qualifying.
 * Both statements embed ineligible_recipient_sql(): the read only reports the result as a flag,
 * and the update tests it again before it writes. has_unfinished_deliveries answers the separate
 * question of whether work remains, including retries not yet due.
 */
#include "campaigns/lifecycle/due_deliveries.h"

#include <string>

#include "campaigns/lifecycle/recipients.h"
#include "contacts/contact_query.h"
#include "storage/row.h"

namespace quill::lifecycle {

namespace {

// Each part reads the (campaign_id, status, ...) indexes, so a long queue of finished rows is never walked.
const std::string& next_delivery_sql() {
    // The extra SELECT around the pending part is needed because SQLite refuses ORDER BY and LIMIT
    // directly before UNION ALL. With pending ids 5 and 9, retrying id 3 due at 12:00 and retrying
    // id 2 due at 13:00, a now of 12:30 leaves 5 and 3, and MIN picks 3. Times compare as text, so
    // now must have the stored format. Without candidates MIN is NULL, which equals no id, so no
    // row comes back.
    static const std::string sql =
        "SELECT d.id AS delivery_id, d.attempt_count, " + std::string(contacts::kContactColumns) + ", CASE WHEN " +
        ineligible_recipient_sql() +
        " THEN 1 ELSE 0 END AS ineligible "
        "FROM deliveries d JOIN contacts c ON c.id = d.contact_id JOIN campaigns campaign ON campaign.id = "
        "d.campaign_id "
        "WHERE d.id = (SELECT MIN(due.id) FROM ("
        "SELECT id FROM (SELECT id FROM deliveries WHERE campaign_id = ?1 AND status = 'pending' ORDER BY id LIMIT 1) "
        "UNION ALL SELECT id FROM deliveries WHERE campaign_id = ?1 AND status = 'retrying' "
        "AND (next_attempt_at IS NULL OR next_attempt_at <= ?2)) due)";
    return sql;
}

// Re-checks the condition in the same statement.
const std::string& suppress_ineligible_sql() {
    // The aliases c and campaign must keep these names, as the embedded condition refers to them.
    static const std::string sql =
        "UPDATE deliveries SET status = 'suppressed', provider_response = ?3, error_category = 'contact_ineligible', "
        "next_attempt_at = NULL, updated_at = ?4 "
        "WHERE id = ?2 AND campaign_id = ?1 AND status IN ('pending', 'retrying') AND EXISTS (SELECT 1 FROM contacts c "
        "JOIN campaigns campaign ON campaign.id = ?1 WHERE c.id = deliveries.contact_id AND " +
        ineligible_recipient_sql() + ")";
    return sql;
}

} // namespace

std::optional<DueDelivery> read_next_due_delivery(storage::Connection& db, std::int64_t campaign_id,
                                                  std::string_view now) {
    auto query = db.prepare(next_delivery_sql());
    query.bind_all(campaign_id, now);
    const storage::Row row(query);
    if (!query.step()) return std::nullopt;
    DueDelivery due;
    due.delivery_id = row.get<std::int64_t>("delivery_id");
    due.attempt_count = row.get<std::int64_t>("attempt_count");
    due.contact = contacts::map_contact_row(row);
    due.ineligible = row.get<bool>("ineligible");
    return due;
}

void suppress_ineligible_delivery(storage::Connection& db, std::int64_t campaign_id, std::int64_t delivery_id,
                                  std::string_view response, std::string_view now) {
    db.prepare(suppress_ineligible_sql()).bind_all(campaign_id, delivery_id, response, now).run();
}

// EXISTS stops at the first row: the sending loop asks after every message.
bool has_unfinished_deliveries(storage::Connection& db, std::int64_t campaign_id) {
    auto query = db.prepare("SELECT EXISTS(SELECT 1 FROM deliveries WHERE campaign_id = ?1 AND status IN "
                            "('pending', 'sending', 'retrying')) AS unfinished");
    query.bind(1, campaign_id);
    const storage::Row row(query);
    // SELECT EXISTS yields one row holding 0 or 1 even for an unknown campaign, so there is no
    // empty case to handle.
    query.step();
    return row.get<bool>("unfinished");
}

} // namespace quill::lifecycle
