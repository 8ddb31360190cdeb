// An account's usage today as SQL, the one rule that the account list, the campaign start check and the sending
// rotation all count by: successful campaign deliveries, every usage event (test, verification and one-off sends)
// and successful sibling-product sends whose time falls on the current UTC date.
#pragma once

#include <string>
#include <string_view>

namespace quill::accounts {

// A condition: the stored UTC time in `column` falls on today's UTC date (SQLite's date('now')).
std::string falls_on_today(std::string_view column);

// Parenthesised correlated sub-queries counting today's sends of the account whose id is the SQL expression
// `account_id` (for example "s.id"). Fixed text around `account_id`: never pass outside values.
std::string campaign_sent_today_sql(std::string_view account_id);
std::string test_sent_today_sql(std::string_view account_id);
std::string vantrell_sent_today_sql(std::string_view account_id);
// The three added together.
std::string sent_today_sql(std::string_view account_id);

} // namespace quill::accounts
