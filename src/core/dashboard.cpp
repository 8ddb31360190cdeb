#include "core/dashboard.h"

#include "commands/json_writer.h"
#include "core/database.h"

namespace quill::core {

records::DashboardSummary dashboard_summary(const AppState& state) {
    auto db = open_database(state.database_path);
    // sent_at is stamped with CURRENT_TIMESTAMP (UTC), so the month turns at midnight UTC.
    static constexpr std::string_view kSql = R"(SELECT
    (SELECT COUNT(*) FROM smtp_accounts),
    (SELECT COUNT(*) FROM smtp_accounts WHERE is_verified = 1),
    (SELECT COUNT(*) FROM email_lists),
    (SELECT COUNT(*) FROM contacts WHERE status = 'subscribed' AND archived_at IS NULL AND consent <> 'opt_out'
        AND email <> '' AND verification_status NOT IN ('invalid', 'incomplete')),
    (SELECT COUNT(*) FROM campaigns WHERE status = 'draft'),
    (SELECT COUNT(*) FROM campaigns WHERE status = 'running'),
    (SELECT COUNT(*) FROM deliveries WHERE status = 'successful' AND sent_at >= datetime('now', 'start of month'))
        + (SELECT COUNT(*) FROM integration_deliveries
           WHERE status = 'successful' AND sent_at >= datetime('now', 'start of month')))";
    try {
        auto query = db.prepare(kSql);
        if (!query.step()) throw SqliteError(0, "the summary query answered no row");
        records::DashboardSummary s;
        s.smtp_accounts = query.column<std::int64_t>(0);
        s.verified_smtp_accounts = query.column<std::int64_t>(1);
        s.email_lists = query.column<std::int64_t>(2);
        s.active_contacts = query.column<std::int64_t>(3);
        s.draft_campaigns = query.column<std::int64_t>(4);
        s.running_campaigns = query.column<std::int64_t>(5);
        s.sent_this_month = query.column<std::int64_t>(6);
        return s;
    } catch (const SqliteError &e) {
        throw commands::UserError("Unable to read the dashboard summary: " + std::string(e.what()));
    }
}

} // namespace quill::core
