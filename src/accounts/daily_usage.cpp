#include "accounts/daily_usage.h"

#include "storage/sqlite.h"

namespace quill::accounts {

void record_usage_event(storage::Connection& db, std::int64_t account_id, std::string_view usage_type,
                        std::string_view recipient) {
    db.prepare("INSERT INTO smtp_usage_events (smtp_account_id, usage_type, recipient) VALUES (?1, ?2, ?3)")
        .bind_all(account_id, usage_type, recipient)
        .run();
}

// Send times are UTC texts, so the day turns at 00:00 UTC whatever the user's time zone. The range test on the
// raw text lets the indexes narrow the rows; date() then decides exactly, also for a text that carries an offset.
std::string falls_on_today(std::string_view column, std::string_view today) {
    const std::string c(column);
    const std::string t(today);
    return c + " >= date(" + t + ", '-1 day') AND " + c + " < date(" + t + ", '+2 days') AND date(" + c + ") = " + t;
}

std::string campaign_sent_today_sql(std::string_view account_id, std::string_view today) {
    return "(SELECT COUNT(*) FROM deliveries d WHERE d.smtp_account_id = " + std::string(account_id) +
           " AND d.status = 'successful' AND " + falls_on_today("d.sent_at", today) + ")";
}

std::string test_sent_today_sql(std::string_view account_id, std::string_view today) {
    return "(SELECT COUNT(*) FROM smtp_usage_events u WHERE u.smtp_account_id = " + std::string(account_id) + " AND " +
           falls_on_today("u.created_at", today) + ")";
}

std::string vantrell_sent_today_sql(std::string_view account_id, std::string_view today) {
    return "(SELECT COUNT(*) FROM integration_deliveries i WHERE i.smtp_account_id = " + std::string(account_id) +
           " AND i.source_app = 'vantrell' AND i.status = 'successful' AND " + falls_on_today("i.sent_at", today) + ")";
}

std::string sent_today_sql(std::string_view account_id, std::string_view today) {
    return "(" + campaign_sent_today_sql(account_id, today) + " + " + test_sent_today_sql(account_id, today) + " + " +
           vantrell_sent_today_sql(account_id, today) + ")";
}

} // namespace quill::accounts
