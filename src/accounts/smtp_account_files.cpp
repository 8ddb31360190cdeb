/*
 * Writes the sending accounts to a CSV file and reads such a file back as new accounts. An import
 * checks the header once, then takes each record through read_row, which gives an account or a
 * message, and add_account, which saves the row and then its password. No transaction spans the
 * rows, so accounts saved before a failure stay. The running count of imported accounts is handed
 * down so that the sentence ending an import can report it.
 */
#include "accounts/smtp_account_files.h"

#include <variant>

#include "accounts/smtp_accounts.h"
#include "accounts/smtp_rules.h"
#include "commands/errors.h"
#include "core/csv_columns.h"
#include "core/csv_export.h"
#include "core/export_paths.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "secrets/credentials.h"
#include "storage/database.h"

namespace quill::accounts {

namespace {

using commands::UserError;

// Put first in the messages of every import that gets past the header, even one without data rows.
constexpr std::string_view kUnverifiedNotice =
    "Imported accounts remain unavailable for campaigns until verification is completed.";
constexpr std::int64_t kDefaultLimit = 500;

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

struct ImportedAccount {
    std::string name, provider, host, security, username, password, from_email, reply_to, from_name, recipient;
    std::int64_t port = 0;
    std::int64_t default_limit = kDefaultLimit;
};

// The account a row describes, or the row's message ("Row 3: ...").
std::variant<ImportedAccount, std::string> read_row(const core::CsvColumns& columns, const core::CsvRecord& record,
                                                    std::size_t row) {
    // Looks a value up by column name, so the order of the columns in the file does not matter.
    const auto field = [&](std::string_view name) { return columns.field(record, name); };
    const std::string prefix = "Row " + std::to_string(row) + ": ";
    ImportedAccount a;
    // Unlike default_limit below, the port has no fallback: text that is no whole number refuses
    // the row.
    const auto port = core::parse_whole_number(text::trim_white_space(field("port")));
    if (!port) return prefix + "Enter a valid SMTP port.";
    a.port = *port;
    a.from_email = mail::normalize_email_address(field("from_email"));
    if (!mail::has_valid_address_syntax(a.from_email, mail::AddressForm::address_only))
        return prefix + "Enter a valid From email address.";
    // validate_reply_to throws because the account commands want an error; here the sentence
    // becomes the row's message, so one bad address does not end the import.
    try {
        a.reply_to = validate_reply_to(field("reply_to_email"));
    } catch (const UserError& e) {
        return prefix + e.sentence();
    }
    a.name = trimmed(field("name"));
    a.provider = trimmed(field("provider"));
    if (a.provider.empty()) a.provider = "custom";
    a.host = trimmed(field("host"));
    a.security = trimmed(field("security"));
    if (a.security.empty()) a.security = "starttls";
    a.username = trimmed(field("username"));
    // Stored exactly as the file holds it: blanks around a password are part of it.
    a.password = std::string(field("password"));
    a.from_name = trimmed(field("from_name"));
    a.recipient = mail::normalize_email_address(field("verification_recipient"));
    // Without a recipient of its own the account is verified through its From address.
    if (a.recipient.empty()) a.recipient = a.from_email;
    // An empty or unreadable limit becomes 500, while a number below 1 is raised: "" gives 500,
    // "abc" gives 500 and "0" gives 1.
    a.default_limit = core::parse_whole_number(text::trim_white_space(field("default_limit"))).value_or(kDefaultLimit);
    if (a.default_limit < 1) a.default_limit = 1;
    return a;
}

// Writes is_verified as a literal 0, so an "is_verified" value of "true" in the file has no
// effect. The password is not part of the row; the returned id is the key it is stored under.
std::int64_t insert_imported(storage::Connection& db, const ImportedAccount& a) {
    db.prepare("INSERT INTO smtp_accounts (name, provider, host, port, security, username, from_email, "
               "reply_to_email, from_name, verification_recipient, default_limit, is_verified) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0)")
        .bind_all(a.name, a.provider, a.host, a.port, a.security, a.username, a.from_email, a.reply_to, a.from_name,
                  a.recipient, a.default_limit)
        .run();
    return db.last_insert_rowid();
}

// A failure that ends the import after some rows were saved says so, since those accounts stay.
[[noreturn]] void end_import(const UserError& failure, std::uint64_t imported) {
    // With nothing saved the failure goes out unchanged. After two saved accounts the sentence
    // ends with "2 accounts were imported before the failure."
    if (imported == 0) throw failure;
    throw UserError(failure.sentence() + ". " + std::to_string(imported) +
                    (imported == 1 ? " account was" : " accounts were") + " imported before the failure.");
}

// Adds one account and its password; answers false with the database's message when the row is refused.
bool add_account(const core::AppState& state, const ImportedAccount& account, std::uint64_t imported,
                 std::vector<std::string>& messages) {
    // Optional so that opening can be guarded by its own try while the connection stays usable for
    // the insert and the clean-up below.
    std::optional<storage::Connection> db;
    try {
        db.emplace(storage::open_database(state.database_path));
    } catch (const UserError& e) {
        end_import(e, imported);
    }
    std::int64_t id = 0;
    // A refused insert concerns this row only: nothing was saved, so the message is kept and the
    // import goes on with the next row.
    try {
        id = insert_imported(*db, account);
    } catch (const storage::SqliteError& e) {
        messages.emplace_back(e.what());
        return false;
    }
    // The password can only follow the insert, which yields its id. A failing credential store
    // ends the whole import instead of counting the row as invalid.
    try {
        secrets::store_smtp_password(id, account.password);
    } catch (const UserError& e) {
        // Takes the row back so that no account is left without its password. A failure of this
        // delete is dropped, because the credential store's failure is the one to report.
        try {
            db->prepare("DELETE FROM smtp_accounts WHERE id = ?1").bind(1, id).run();
        } catch (const storage::SqliteError&) {
        }
        end_import(e, imported);
    }
    return true;
}

} // namespace

std::string export_smtp_accounts(const core::AppState& state, const std::optional<std::string>& output_path) {
    const auto accounts = list_smtp_accounts(state);
    const auto destination = core::resolve_export_path(
        state, output_path, "smtp-accounts-" + core::export_time_stamp(state.now()) + ".csv", "csv");
    std::vector<core::CsvRecord> rows;
    // The values must stand in the order of the header names below. The empty string fills the
    // password column, which keeps the column that an import requires.
    for (const auto& a : accounts)
        rows.push_back({a.name, a.provider, a.host, std::to_string(a.port), a.security, a.username, "", a.from_email,
                        a.reply_to_email, a.from_name, a.verification_recipient, std::to_string(a.default_limit),
                        a.is_verified ? "true" : "false"});
    core::write_csv_export(destination,
                           {"name", "provider", "host", "port", "security", "username", "password", "from_email",
                            "reply_to_email", "from_name", "verification_recipient", "default_limit", "is_verified"},
                           rows,
                           {.create = "Unable to create the SMTP export: ",
                            .header = "Unable to write SMTP export headers: ",
                            .row = "Unable to write the SMTP export: ",
                            .finish = "Unable to finish the SMTP export: "});
    return destination.path.string();
}

records::ImportResult import_smtp_accounts(const core::AppState& state, const records::ImportSmtpInput& input) {
    core::CsvReader reader(input.content, {.separator = core::import_separator(input.filename)});
    core::CsvRecord header;
    try {
        // An empty file gives an empty header, which then fails the column check with the message
        // about "name".
        header = reader.next().value_or(core::CsvRecord{});
    } catch (const core::CsvError& e) {
        throw UserError(std::string("Unable to read SMTP import headers: ") + e.what());
    }
    const core::CsvColumns columns(header);
    for (const char* required : {"name", "host", "port", "username", "password", "from_email"})
        if (!columns.has(required))
            throw UserError(std::string("The SMTP import is missing the ") + required + " column.");

    records::ImportResult result;
    result.messages.emplace_back(kUnverifiedNotice);
    // Counting starts at 2 because the header is row 1, so messages match what a spreadsheet shows
    // for one-line records. The count also moves on after a record that could not be read.
    for (std::size_t row = 2;; ++row) {
        std::optional<core::CsvRecord> record;
        try {
            record = reader.next();
        } catch (const core::CsvError& e) {
            ++result.invalid.value;
            result.messages.emplace_back(e.what());
            continue;
        }
        if (!record) break;
        auto account = read_row(columns, *record, row);
        if (auto* message = std::get_if<std::string>(&account)) {
            ++result.invalid.value;
            result.messages.push_back(std::move(*message));
            continue;
        }
        // add_account adds its own message when it answers false, so only the count is left to do
        // here.
        if (add_account(state, std::get<ImportedAccount>(account), result.imported.value, result.messages))
            ++result.imported.value;
        else
            ++result.invalid.value;
    }
    return result;
}

} // namespace quill::accounts
