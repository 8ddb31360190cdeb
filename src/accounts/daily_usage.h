// An account's usage today as SQL, the one rule that the account list, the campaign start check and the sending
// rotation all count by: successful campaign deliveries, every usage event (test, verification and one-off sends)
// and successful sibling-product sends whose time falls on the current UTC date. The counts are read from the
// per-account, per-day counters that triggers keep equal to those rows (storage's usage counters), so reading them
// costs one index lookup however many messages the day has seen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quill::storage {
class Connection;
}

namespace quill::accounts {

// Counts one test, verification or one-off send ('test', 'verification', 'individual') against the account's day.
// Throws storage::SqliteError.
void record_usage_event(storage::Connection& db, std::int64_t account_id, std::string_view usage_type,
                        std::string_view recipient);

// `today` in the functions below is the SQL expression of the UTC date to count ("2026-12-15"): SQLite's own
// date('now') unless the caller binds the date of a clock of its own, for example "?2".
inline constexpr std::string_view kSqliteToday = "date('now')";

// Parenthesised sub-queries giving the sends on `today` of the account whose id is the SQL expression `account_id`
// (for example "s.id"); 0 for a day without sends. Fixed text around `account_id` and `today`: never pass outside
// values.
std::string campaign_sent_today_sql(std::string_view account_id, std::string_view today = kSqliteToday);
std::string test_sent_today_sql(std::string_view account_id, std::string_view today = kSqliteToday);
std::string vantrell_sent_today_sql(std::string_view account_id, std::string_view today = kSqliteToday);
// The three added together.
std::string sent_today_sql(std::string_view account_id, std::string_view today = kSqliteToday);

} // namespace quill::accounts
