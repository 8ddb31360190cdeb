/*
 * Reads and changes the receive settings kept in imap_accounts, one row per sending account, with
 * passwords held apart in the credential store. Saving runs in a strict order: validate, confirm
 * the sending account, log in with the given settings, settle the password, then write the row.
 * Saving and reordering both answer from a fresh list read, so the caller sees what the database
 * now holds. Failures of SQLite and of the IMAP client are turned into UserError sentences that
 * name the step.
 */
#include "inbox/imap_accounts.h"

#include <algorithm>
#include <set>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "core/text.h"
#include "inbox/imap_accounts_store.h"
#include "inbox/imap_client.h"
#include "inbox/imap_error.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::inbox {

namespace {

using commands::UserError;

// The inner join leaves out settings whose sending account is gone. The counts cover only mail in
// the local inbox folder and are 0 without any, and the id settles equal sort_order values. The
// aliases are the column names the row is read by.
constexpr const char* kListSql =
    "SELECT i.smtp_account_id AS smtp_account_id, s.name AS account_name, s.from_email AS email, i.host AS host, "
    "i.port AS port, i.security AS security, i.username AS username, i.mailbox AS mailbox, "
    "i.use_smtp_password AS use_smtp_password, i.enabled AS enabled, i.last_synced_at AS last_synced_at, "
    "i.last_error AS last_error, "
    "(SELECT COUNT(*) FROM incoming_emails e WHERE e.smtp_account_id = i.smtp_account_id "
    "AND e.local_folder = 'inbox' AND e.is_read = 0) AS unread_count, "
    "(SELECT COUNT(*) FROM incoming_emails e WHERE e.smtp_account_id = i.smtp_account_id "
    "AND e.local_folder = 'inbox') AS total_count "
    "FROM imap_accounts i JOIN smtp_accounts s ON s.id = i.smtp_account_id "
    "ORDER BY i.sort_order, i.smtp_account_id";

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

records::ImapAccount read_account(const storage::Row& row) {
    return records::ImapAccount::record_spec().read_row(row);
}

// Runs one database step; SQLite's failure becomes `sentence` followed by its message.
template <class Step> auto database_step(std::string_view sentence, Step run) {
    // Only SqliteError is translated; other exceptions pass through unchanged. The step's result
    // is handed back by value, and steps that return nothing work too.
    try {
        return run();
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string(sentence) + e.what());
    }
}

// Blank means nothing but white space, which trimming would later reduce to an empty setting. The
// security word must match exactly, so "TLS" is refused.
bool is_valid(const records::SaveImapAccountInput& input) {
    return !text::is_blank(input.host) && !text::is_blank(input.username) && !text::is_blank(input.mailbox) &&
           input.port >= 1 && input.port <= 65535 &&
           (input.security == "tls" || input.security == "ssl" || input.security == "starttls");
}

std::string password_for_test(const records::SaveImapAccountInput& input) {
    // The SMTP choice wins even when a password was typed as well.
    if (input.use_smtp_password) return secrets::read_smtp_password(input.smtp_account_id);
    // An empty password field means "keep the stored one", so settings can be edited without
    // typing it again; only when none can be read is the user asked for it.
    if (!input.password.empty()) return input.password;
    try {
        return secrets::read_imap_password(input.smtp_account_id);
    } catch (const UserError&) {
        throw UserError("Enter the IMAP password before saving this account.");
    }
}

// The stored entry follows what the saved settings log in with.
void settle_imap_password(const records::SaveImapAccountInput& input) {
    // An IMAP password is dropped once the SMTP one is reused. With neither reuse nor a typed
    // password, the stored entry is left alone, since the test has just logged in with it.
    if (input.use_smtp_password)
        secrets::delete_imap_password(input.smtp_account_id);
    else if (!input.password.empty())
        secrets::store_imap_password(input.smtp_account_id, input.password);
}

} // namespace

void test_imap_connection(const ImapSettings& settings, const std::string& password, const ImapTimeouts& timeouts) {
    // Optional so that the connection can be made inside the first try block and still be used by
    // the later steps, each of which has its own sentence.
    std::optional<ImapConnection> imap;
    try {
        imap.emplace(connect_imap(settings, password, timeouts));
    } catch (const ImapError& e) {
        throw UserError(e.what());
    }
    try {
        imap->select(settings.mailbox);
    } catch (const ImapError& e) {
        throw UserError("Unable to open mailbox " + settings.mailbox + ": " + e.what());
    }
    try {
        imap->logout();
    } catch (const ImapError& e) {
        throw UserError(std::string("Unable to close the IMAP test: ") + e.what());
    }
}

std::vector<records::ImapAccount> list_imap_accounts(const std::filesystem::path& database) {
    auto db = storage::open_database(database);
    auto query = database_step("Unable to prepare the IMAP account list: ", [&] { return db.prepare(kListSql); });
    // One Row serves the whole loop: it is tied to the query and read again after every step.
    const storage::Row row(query);
    std::vector<records::ImapAccount> accounts;
    // The first step runs the query; a failure there is the query's, later ones the row's.
    bool first = true;
    while (true) {
        const bool more = database_step(first ? "Unable to read IMAP accounts: " : "Unable to read an IMAP account: ",
                                        [&] { return query.step(); });
        first = false;
        if (!more) break;
        accounts.push_back(database_step("Unable to read an IMAP account: ", [&] { return read_account(row); }));
    }
    return accounts;
}

records::ImapAccount save_imap_account(const std::filesystem::path& database,
                                       const records::SaveImapAccountInput& input, const ImapConnectionTest& test) {
    if (!is_valid(input)) throw UserError("Enter a complete and valid IMAP configuration.");
    {
        // The handle lives only in this block, so the database is not held open during the network
        // test that follows.
        auto db = storage::open_database(database);
        const bool exists = database_step("Unable to verify the sending account: ",
                                          [&] { return smtp_account_exists(db, input.smtp_account_id); });
        if (!exists) throw UserError("The selected sending account no longer exists.");
    }
    ImapSettings settings;
    settings.smtp_account_id = input.smtp_account_id;
    // The test and the stored row use this same trimmed copy, so what is saved is what was proved
    // to work.
    settings.host = trimmed(input.host);
    settings.port = input.port;
    settings.security = input.security;
    settings.username = trimmed(input.username);
    settings.mailbox = trimmed(input.mailbox);
    settings.use_smtp_password = input.use_smtp_password;

    const std::string password = password_for_test(input);
    try {
        // UserError already carries a sentence for the user and is passed on as it is; the clauses
        // are tried in order, so it has to come before the general one.
        test(settings, password);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserError(std::string("The IMAP test stopped unexpectedly: ") + e.what());
    }
    // Placed after the test so that a rejected password does not replace a working one, and before
    // the row is written so that an exception here leaves the settings unchanged.
    settle_imap_password(input);
    {
        auto db = storage::open_database(database);
        database_step("Unable to save IMAP settings: ", [&] { upsert_imap_settings(db, settings, input.enabled); });
    }
    // Reloading through the list adds the account name and mail counts. The loop finds nothing if
    // the sending account vanished meanwhile, because the list joins on it.
    for (auto& account : list_imap_accounts(database))
        if (account.smtp_account_id == input.smtp_account_id) return account;
    throw UserError("The IMAP account could not be reloaded.");
}

void delete_imap_account(const std::filesystem::path& database, std::int64_t account_id) {
    {
        // The row goes first: if this step throws, the password is still there for the settings
        // that remain.
        auto db = storage::open_database(database);
        database_step("Unable to remove IMAP settings: ", [&] {
            db.prepare("DELETE FROM imap_accounts WHERE smtp_account_id = ?1").bind(1, account_id).run();
        });
    }
    secrets::delete_imap_password(account_id);
}

std::vector<records::ImapAccount> reorder_imap_accounts(const std::filesystem::path& database,
                                                        const std::vector<std::int64_t>& account_ids) {
    {
        auto db = storage::open_database(database);
        auto query = database_step("Unable to prepare the IMAP account order: ",
                                   [&] { return db.prepare("SELECT smtp_account_id FROM imap_accounts"); });
        const storage::Row row(query);
        std::set<std::int64_t> existing;
        bool first = true;
        while (true) {
            const bool more = database_step(first ? "Unable to read the IMAP account order: "
                                                  : "Unable to read an IMAP account order entry: ",
                                            [&] { return query.step(); });
            first = false;
            if (!more) break;
            existing.insert(database_step("Unable to read an IMAP account order entry: ",
                                          [&] { return row.get<std::int64_t>("smtp_account_id"); }));
        }
        const std::set<std::int64_t> given(account_ids.begin(), account_ids.end());
        // The size check catches duplicates, which the set would hide: 3, 1, 3 has three entries
        // but a set of two. The comparison then catches missing and unknown accounts.
        if (given.size() != account_ids.size() || given != existing)
            throw UserError("The account order is outdated. Refresh Accounts and try again.");

        // Optional so that the start can run inside a database_step and the transaction still
        // outlives that lambda, spanning all updates up to the commit.
        std::optional<storage::Transaction> tx;
        database_step("Unable to start the IMAP account reorder: ", [&] { tx.emplace(db); });
        database_step("Unable to reorder an IMAP account: ", [&] {
            // Positions count from 1 in the order given: for accounts 7 and 2, account 7 gets
            // sort_order 1 and account 2 gets 2.
            for (std::size_t i = 0; i < account_ids.size(); ++i)
                db.prepare("UPDATE imap_accounts SET sort_order = ?2, updated_at = CURRENT_TIMESTAMP "
                           "WHERE smtp_account_id = ?1")
                    .bind_all(account_ids[i], static_cast<std::int64_t>(i + 1))
                    .run();
        });
        database_step("Unable to save the IMAP account order: ", [&] { tx->commit(); });
    }
    return list_imap_accounts(database);
}

} // namespace quill::inbox
