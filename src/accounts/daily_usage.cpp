#include "accounts/daily_usage.h"

#include "storage/sqlite.h"

namespace quill::accounts {

void record_usage_event(storage::Connection& db, std::int64_t account_id, std::string_view usage_type,
                        std::string_view recipient) {
    db.prepare("INSERT INTO smtp_usage_events (smtp_account_id, usage_type, recipient) VALUES (?1, ?2, ?3)")
        .bind_all(account_id, usage_type, recipient)
        .run();
}

namespace {

// Send times are UTC texts, so the day turns at 00:00 UTC whatever the user's time zone; the counters are kept by
// the date() of each row's time, which also reads a text that carries an offset.
std::string counter_sql(std::string_view counts, std::string_view account_id, std::string_view today) {
    return "(SELECT COALESCE((SELECT " + std::string(counts) +
           " FROM smtp_daily_usage u WHERE u.smtp_account_id = " + std::string(account_id) +
           " AND u.usage_date = " + std::string(today) + "), 0))";
}

} // namespace

std::string campaign_sent_today_sql(std::string_view account_id, std::string_view today) {
    return counter_sql("u.campaign_sent", account_id, today);
}

std::string test_sent_today_sql(std::string_view account_id, std::string_view today) {
    return counter_sql("u.test_sent", account_id, today);
}

std::string vantrell_sent_today_sql(std::string_view account_id, std::string_view today) {
    return counter_sql("u.vantrell_sent", account_id, today);
}

std::string sent_today_sql(std::string_view account_id, std::string_view today) {
    return counter_sql("u.campaign_sent + u.test_sent + u.vantrell_sent", account_id, today);
}

} // namespace quill::accounts
