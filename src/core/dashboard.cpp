#include "core/dashboard.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::core {

records::DashboardSummary dashboard_summary(const AppState& state) {
    auto db = storage::open_database(state.database_path);
    // Active contacts (subscribed, not archived, not opted out, with an address whose verification did not rule it
    // out) are counted as they change, in storage's contact_counts. sent_at is stamped with CURRENT_TIMESTAMP (UTC), so
    // the month turns at midnight UTC.
    static constexpr std::string_view kSql = R"(SELECT
    (SELECT COUNT(*) FROM smtp_accounts) AS smtp_accounts,
    (SELECT COUNT(*) FROM smtp_accounts WHERE is_verified = 1) AS verified_smtp_accounts,
    (SELECT COUNT(*) FROM email_lists) AS email_lists,
    (SELECT active_contacts FROM contact_counts WHERE id = 1) AS active_contacts,
    (SELECT COUNT(*) FROM campaigns WHERE status = 'draft') AS draft_campaigns,
    (SELECT COUNT(*) FROM campaigns WHERE status = 'running') AS running_campaigns,
    (SELECT COUNT(*) FROM deliveries WHERE status = 'successful' AND sent_at >= datetime('now', 'start of month'))
        + (SELECT COUNT(*) FROM integration_deliveries
           WHERE status = 'successful' AND sent_at >= datetime('now', 'start of month')) AS sent_this_month)";
    try {
        auto query = db.prepare(kSql);
        const storage::Row row(query);
        if (!query.step()) throw storage::SqliteError(0, "the summary query answered no row");
        return records::DashboardSummary::record_spec().read_row(row);
    } catch (const storage::SqliteError& e) {
        throw commands::UserError("Unable to read the dashboard summary: " + std::string(e.what()));
    }
}

} // namespace quill::core
