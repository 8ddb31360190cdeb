// Reading sending accounts with their daily usage from smtp_accounts and the three tables that record sends.
#include <optional>
#include <string>
#include <string_view>

#include "accounts/daily_usage.h"
#include "accounts/smtp_accounts.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::accounts {

namespace {

// The columns that map_smtp_account_row reads by name; the table is aliased `s`.
const std::string& select_accounts_sql() {
    // Built once, on first use, and shared by the list and the single read, so both return the
    // same columns. The three usage fragments receive "s.id" to count for the account of the
    // current row, and their aliases must match the names the record reads.
    static const std::string sql =
        "SELECT s.id, s.name, s.provider, s.host, s.port, s.security, s.username, s.from_email, s.reply_to_email, "
        "s.from_name, s.default_limit, " +
        campaign_sent_today_sql("s.id") + " AS campaign_sent_today, " + test_sent_today_sql("s.id") +
        " AS test_sent_today, " + vantrell_sent_today_sql("s.id") + " AS vantrell_sent_today, " +
        "s.is_active, s.is_verified, s.verification_recipient, s.last_tested_at, s.created_at FROM smtp_accounts s";
    return sql;
}

// The day's total is the sum of the three counts the statement reads.
records::SmtpAccount map_smtp_account_row(const storage::Row& row) {
    auto a = records::SmtpAccount::record_spec().read_row(row);
    // sent_today is not selected, so it has to be filled in here: 40 campaign, 2 test and 3 other
    // sends give 45.
    a.sent_today = a.campaign_sent_today + a.test_sent_today + a.vantrell_sent_today;
    return a;
}

} // namespace

std::vector<records::SmtpAccount> list_smtp_accounts(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    // Accounts with the same creation time come in no fixed order.
    return storage::read_rows(db, select_accounts_sql() + " ORDER BY s.created_at DESC",
                              {"Unable to prepare the SMTP account list: ", "Unable to read SMTP accounts: ",
                               "Unable to read an SMTP account: "},
                              map_smtp_account_row);
}

records::SmtpAccount read_smtp_account(const std::filesystem::path& database_path, std::int64_t account_id) {
    constexpr std::string_view kAction = "Unable to read the SMTP account: ";
    auto db = storage::open_database(database_path);
    const auto account = storage::or_fail(kAction, [&] { return find_smtp_account(db, account_id); });
    // The open-connection variant answers none for an unknown id; this one turns that into an
    // error with the same opening words as a database failure.
    if (!account) throw storage::storage_failure(kAction, storage::kNoRow);
    return *account;
}

std::optional<records::SmtpAccount> find_smtp_account(storage::Connection& db, std::int64_t account_id) {
    auto query = db.prepare(select_accounts_sql() + " WHERE s.id = ?1");
    query.bind(1, account_id);
    // Built on the query before the step and read after it, so a column may be read only once
    // step() has answered true.
    const storage::Row row(query);
    if (!query.step()) return std::nullopt;
    return map_smtp_account_row(row);
}

// Gives queries written elsewhere the same mapping, including the summed sent_today.
records::SmtpAccount smtp_account_from_row(const storage::Row& row) {
    return map_smtp_account_row(row);
}

} // namespace quill::accounts
