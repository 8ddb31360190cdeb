/*
 * Reads a CSV file record by record and takes each through the same stages: parse the cells, find
 * the sending account, choose a password, test the login, then store password and settings. A
 * record that fails a check or its login is counted as invalid with a message, and the loop goes
 * on. Database errors and unexpected exceptions end the import instead, without undoing the rows
 * saved before. No row is stored before its own login has succeeded.
 */
#include <optional>
#include <variant>

#include "commands/errors.h"
#include "core/csv_columns.h"
#include "core/text.h"
#include "inbox/imap_accounts.h"
#include "inbox/imap_accounts_store.h"
#include "inbox/same_site_host.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::inbox {

namespace {

using commands::UserError;

constexpr std::string_view kImportNotice = "IMAP passwords are never included in exported files. Imported accounts "
                                           "are connection-tested before they are saved.";

struct ImportRow {
    std::string account_email, account_name, password;
    ImapSettings settings; // without the sending account, found later
    bool enabled = true;
};

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

// The settings a record describes, or its message.
std::variant<ImportRow, std::string> read_row(const core::CsvColumns& columns, const core::CsvRecord& record,
                                              const std::string& prefix) {
    // Every cell is read through this, so surrounding white space does not matter in any column.
    const auto cell = [&](std::string_view name) { return text::trim_white_space(columns.field(record, name)); };
    ImportRow r;
    const auto port = core::parse_whole_number(cell("port"));
    // A missing or non-numeric port fails here just like one out of range, so the dereference
    // below is sound.
    if (!port || *port < 1 || *port > 65535) return prefix + "Enter a valid IMAP port.";
    r.settings.port = *port;
    // Lower-cased before the comparison, so "STARTTLS" in a file is accepted and stored as
    // "starttls".
    r.settings.security = text::to_unicode_lower(cell("security"));
    if (r.settings.security != "tls" && r.settings.security != "ssl" && r.settings.security != "starttls")
        return prefix + "Choose TLS, SSL, or STARTTLS for IMAP security.";
    r.account_email = text::to_unicode_lower(cell("account_email"));
    r.settings.host = trimmed(cell("host"));
    r.settings.username = trimmed(cell("username"));
    if (r.account_email.empty() || r.settings.host.empty() || r.settings.username.empty())
        return prefix + "Account email, host, and username are required.";
    r.account_name = trimmed(cell("account_name"));
    r.settings.mailbox = trimmed(cell("mailbox"));
    // Every IMAP server has a mailbox of this name, so an absent or blank cell still gives a
    // usable setting.
    if (r.settings.mailbox.empty()) r.settings.mailbox = "INBOX";
    r.settings.use_smtp_password = core::parse_csv_flag(cell("use_smtp_password"));
    r.enabled = core::parse_csv_flag(cell("enabled"));
    r.password = trimmed(cell("password"));
    return r;
}

struct SendingAccount {
    std::int64_t id = 0;
    std::string host;
};

// An address match before a name match; among equal matches the oldest account.
std::optional<SendingAccount> find_sending_account(const std::filesystem::path& database, const ImportRow& row) {
    auto db = storage::open_database(database);
    try {
        // The test on ?2 keeps a row without an account name from matching accounts whose name is
        // empty. If account 1 matches by name and account 3 by address, the CASE ranks account 3
        // first despite its higher id.
        auto query = db.prepare("SELECT id, host FROM smtp_accounts "
                                "WHERE lower(from_email) = lower(?1) OR (?2 <> '' AND lower(name) = lower(?2)) "
                                "ORDER BY CASE WHEN lower(from_email) = lower(?1) THEN 0 ELSE 1 END, id LIMIT 1");
        query.bind_all(row.account_email, row.account_name);
        const storage::Row fields(query);
        if (!query.step()) return std::nullopt;
        // The host is taken along for the domain check made before the SMTP password is reused.
        return SendingAccount{fields.get<std::int64_t>("id"), fields.get<std::string>("host")};
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to match an IMAP import account: ") + e.what());
    }
}

// The password a row's test logs in with, or why there is none.
struct PasswordChoice {
    std::optional<std::string> password;
    std::string message;
};

// The SMTP password only goes to a server of the sending account's own domain: a file can name any host, and a
// reused password must not reach a stranger's server.
PasswordChoice password_for_test(const ImportRow& row, const SendingAccount& account, const std::string& prefix) {
    if (row.settings.use_smtp_password) {
        // Checked before the SMTP password is even read; a refused row gets a message that tells
        // how to import it with a password of its own.
        if (!same_registrable_domain(row.settings.host, account.host))
            return {std::nullopt, prefix + row.settings.host + " is not on the domain of the SMTP server " +
                                      account.host +
                                      ", so the SMTP password is not sent to it. Enter the IMAP password in the "
                                      "import file and set use_smtp_password to false."};
        try {
            return {secrets::read_smtp_password(account.id), {}};
        } catch (const UserError& e) {
            return {std::nullopt, e.sentence()};
        }
    }
    // A password in the file comes before the stored one, so an import can replace an outdated
    // entry.
    if (!row.password.empty()) return {row.password, {}};
    try {
        return {secrets::read_imap_password(account.id), {}};
    } catch (const UserError&) {
        return {std::nullopt, prefix + "Enter the IMAP password in the import file, or enable use_smtp_password."};
    }
}

bool settings_exist(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    try {
        return imap_settings_exist(db, account_id);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to inspect existing IMAP settings: ") + e.what());
    }
}

// Runs after the login test. A row that gave no password leaves the stored entry as it is, since
// that is what the test used.
void settle_imap_password(const ImportRow& row, std::int64_t account_id) {
    if (row.settings.use_smtp_password)
        secrets::delete_imap_password(account_id);
    else if (!row.password.empty())
        secrets::store_imap_password(account_id, row.password);
}

void save_row(const std::filesystem::path& database, const ImportRow& row) {
    auto db = storage::open_database(database);
    try {
        upsert_imap_settings(db, row.settings, row.enabled);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to save an imported IMAP account: ") + e.what());
    }
}

// One record: counted in `result`, or the whole import ends with a UserError.
void import_record(const std::filesystem::path& database, const core::CsvColumns& columns,
                   const core::CsvRecord& record, const std::string& prefix, const ImapConnectionTest& test,
                   records::ImportResult& result) {
    // Returns nothing, so `return fail(...)` both records the reason and leaves import_record.
    const auto fail = [&](std::string message) {
        ++result.invalid.value;
        result.messages.push_back(std::move(message));
    };
    auto parsed = read_row(columns, record, prefix);
    if (auto* message = std::get_if<std::string>(&parsed)) return fail(std::move(*message));
    ImportRow& row = std::get<ImportRow>(parsed);

    const auto account = find_sending_account(database, row);
    if (!account)
        return fail(prefix + "No sending account matches " + row.account_email +
                    ". Import or create that SMTP account first.");
    // The file names no id, so it is filled in here; both the test and the later upsert take the
    // settings with it.
    row.settings.smtp_account_id = account->id;

    auto choice = password_for_test(row, *account, prefix);
    if (!choice.password) return fail(std::move(choice.message));
    // Only UserError counts as this row's failure; anything else the test throws leaves the import
    // altogether.
    try {
        test(row.settings, *choice.password);
    } catch (const UserError& e) {
        return fail(prefix + e.sentence());
    }
    // Asked before save_row(), since afterwards the settings would exist in either case and every
    // row would count as updated.
    const bool existed = settings_exist(database, account->id);
    settle_imap_password(row, account->id);
    save_row(database, row);
    ++(existed ? result.updated : result.imported).value;
}

} // namespace

records::ImportResult import_imap_accounts(const std::filesystem::path& database, const records::ImportSmtpInput& input,
                                           const ImapConnectionTest& test) {
    core::CsvReader reader(input.content, {.separator = core::import_separator(input.filename)});
    core::CsvRecord header;
    try {
        // An empty file yields an empty header, so it is reported below as missing its first
        // required column.
        header = reader.next().value_or(core::CsvRecord{});
    } catch (const core::CsvError& e) {
        throw UserError(std::string("Unable to read IMAP import headers: ") + e.what());
    }
    const core::CsvColumns columns(header);
    // The other columns may be absent. The password column must exist even though its cells may be
    // empty.
    for (const char* required : {"account_email", "host", "port", "security", "username", "password"})
        if (!columns.has(required))
            throw UserError(std::string("The IMAP import is missing the ") + required + " column.");

    records::ImportResult result;
    // The notice comes first, so the message list is not empty even when every row succeeds.
    result.messages.emplace_back(kImportNotice);
    // The header counts as row 1, so the first record is reported as "Row 2". The number counts
    // records, which differs from the line number once a quoted cell spans lines.
    for (std::size_t row = 2;; ++row) {
        const std::string prefix = "Row " + std::to_string(row) + ": ";
        std::optional<core::CsvRecord> record;
        try {
            record = reader.next();
        } catch (const core::CsvError& e) {
            // A record that cannot be parsed still uses up its row number, because `continue` runs
            // the increment and later messages keep their count.
            ++result.invalid.value;
            result.messages.push_back(prefix + e.what());
            continue;
        }
        if (!record) break;
        import_record(database, columns, *record, prefix, test, result);
    }
    return result;
}

} // namespace quill::inbox
