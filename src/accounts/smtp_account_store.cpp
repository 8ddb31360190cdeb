// Reading sending accounts with their daily usage from smtp_accounts and the three tables that record sends.
#include <optional>
#include <string>
#include <string_view>

#include "accounts/smtp_accounts.h"
#include "commands/errors.h"
#include "core/database.h"
#include "core/row_reader.h"

namespace quill::accounts {

namespace {


// Send times are UTC texts, so the day turns at 00:00 UTC whatever the user's time zone. The range test on the
// raw text lets the indexes narrow the rows; date() then decides exactly, also for a text that carries an offset.
std::string falls_on_today(std::string_view column) {
    const std::string c(column);
    return c + " >= date('now', '-1 day') AND " + c + " < date('now', '+2 days') AND date(" + c + ") = date('now')";
}

// The columns that map_smtp_account_row reads, in its order; the table is aliased `s`.
const std::string& select_accounts_sql() {
    static const std::string sql =
        "SELECT s.id, s.name, s.provider, s.host, s.port, s.security, s.username, s.from_email, s.reply_to_email, "
        "s.from_name, s.default_limit, "
        "(SELECT COUNT(*) FROM deliveries d WHERE d.smtp_account_id = s.id AND d.status = 'successful' AND " +
        falls_on_today("d.sent_at") +
        ") AS campaign_sent_today, "
        "(SELECT COUNT(*) FROM smtp_usage_events u WHERE u.smtp_account_id = s.id AND " +
        falls_on_today("u.created_at") +
        ") AS test_sent_today, "
        "(SELECT COUNT(*) FROM integration_deliveries i WHERE i.smtp_account_id = s.id AND i.source_app = 'vantrell' "
        "AND i.status = 'successful' AND " +
        falls_on_today("i.sent_at") +
        ") AS vantrell_sent_today, "
        "s.is_active, s.is_verified, s.verification_recipient, s.last_tested_at, s.created_at FROM smtp_accounts s";
    return sql;
}

// The cause given when a row that must exist does not.
constexpr std::string_view kNoRow = "Query returned no rows";

records::SmtpAccount map_smtp_account_row(const core::Statement& row) {
    records::SmtpAccount a;
    a.id = row.column<std::int64_t>(0);
    a.name = row.column<std::string>(1);
    a.provider = row.column<std::string>(2);
    a.host = row.column<std::string>(3);
    a.port = row.column<std::int64_t>(4);
    a.security = row.column<std::string>(5);
    a.username = row.column<std::string>(6);
    a.from_email = row.column<std::string>(7);
    a.reply_to_email = row.column<std::string>(8);
    a.from_name = row.column<std::string>(9);
    a.default_limit = row.column<std::int64_t>(10);
    a.campaign_sent_today = row.column<std::int64_t>(11);
    a.test_sent_today = row.column<std::int64_t>(12);
    a.vantrell_sent_today = row.column<std::int64_t>(13);
    a.sent_today = a.campaign_sent_today + a.test_sent_today + a.vantrell_sent_today;
    a.is_active = row.column<bool>(14);
    a.is_verified = row.column<bool>(15);
    a.verification_recipient = row.column<std::string>(16);
    a.last_tested_at = row.column<std::optional<std::string>>(17);
    a.created_at = row.column<std::string>(18);
    return a;
}


} // namespace

std::vector<records::SmtpAccount> list_smtp_accounts(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    return core::read_rows(db, select_accounts_sql() + " ORDER BY s.created_at DESC",
                           {"Unable to prepare the SMTP account list: ", "Unable to read SMTP accounts: ",
                            "Unable to read an SMTP account: "},
                           map_smtp_account_row);
}

records::SmtpAccount read_smtp_account(const std::filesystem::path& database_path, std::int64_t account_id) {
    constexpr std::string_view kAction = "Unable to read the SMTP account: ";
    auto db = core::open_database(database_path);
    try {
        auto query = db.prepare(select_accounts_sql() + " WHERE s.id = ?1");
        query.bind(1, account_id);
        if (!query.step()) throw core::storage_failure(kAction, kNoRow);
        return map_smtp_account_row(query);
    } catch (const core::SqliteError& e) {
        throw core::storage_failure(kAction, e.what());
    }
}

} // namespace quill::accounts
