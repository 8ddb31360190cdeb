// The direct changes to sending accounts: name and sender identity, limits and active flags in bulk, deletion.
// Connection settings change only through verification by code.
#include <exception>
#include <optional>
#include <string>

#include "accounts/smtp_accounts.h"
#include "accounts/smtp_rules.h"
#include "commands/errors.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::accounts {

namespace {

using commands::UserError;
using storage::storage_failure;

// Removes the IMAP and then the SMTP entry of every id; a failure is kept and the removal goes on, so one bad
// entry never leaves the others behind. Answers the first failure's sentence.
std::optional<std::string> delete_account_credentials(const std::vector<std::int64_t>& ids) {
    // Kept as text rather than thrown at once, since the loop has to reach the remaining entries
    // first.
    std::optional<std::string> first_failure;
    // Runs one removal and swallows its UserError. Taking the removal as a callable gives each
    // entry its own try, so a failed IMAP removal does not skip the SMTP entry of the same id.
    // Later failures are dropped in favour of the first.
    const auto attempt = [&](auto remove) {
        try {
            remove();
        } catch (const UserError& e) {
            if (!first_failure) first_failure = e.sentence();
        }
    };
    for (const std::int64_t id : ids) {
        attempt([id] { secrets::delete_imap_password(id); });
        attempt([id] { secrets::delete_smtp_password(id); });
    }
    return first_failure;
}

} // namespace

records::SmtpAccount update_smtp_account_metadata(const core::AppState& state,
                                                  const records::UpdateSmtpAccountMetadataInput& input) {
    // All input is checked and normalised before the database is opened, so a refused value leaves
    // the row untouched.
    if (text::is_blank(input.name)) throw UserError("Enter an SMTP account name.");
    const std::string from_email = mail::normalize_email_address(input.from_email);
    if (!mail::has_valid_address_syntax(from_email, mail::AddressForm::address_only))
        throw UserError("Enter a valid From email address.");
    const std::string reply_to = validate_reply_to(input.reply_to_email);
    {
        // The block closes this connection before read_smtp_account opens its own to fetch the
        // saved row.
        auto db = storage::open_database(state.database_path);
        try {
            db.prepare("UPDATE smtp_accounts SET name = ?2, from_email = ?3, reply_to_email = ?4, from_name = ?5, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
                .bind_all(input.account_id, text::trim_white_space(input.name), from_email, reply_to,
                          text::trim_white_space(input.from_name))
                .run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to update the SMTP account: ", e.what());
        }
        // SQLite counts the rows an UPDATE matched, even when the new values equal the old ones,
        // so zero means that the id is gone and not that nothing differed.
        if (db.changes() == 0) throw UserError("The SMTP account no longer exists.");
    }
    return read_smtp_account(state.database_path, input.account_id);
}

std::vector<records::SmtpAccount> bulk_update_smtp_accounts(const core::AppState& state,
                                                            const records::BulkUpdateSmtpAccountsInput& input) {
    if (input.account_ids.empty()) throw UserError("Select at least one SMTP account.");
    // An unset field means "leave as it is", so with both unset there would be nothing to write. A
    // given is_active of false still counts as a choice.
    if (!input.default_limit && !input.is_active) throw UserError("Choose at least one setting to update.");
    if (input.default_limit && *input.default_limit < 1) throw UserError("The daily sending limit must be at least 1.");
    {
        auto db = storage::open_database(state.database_path);
        // Declared after `db`, so it is destroyed first and can still roll back on an open
        // connection. It is optional because starting the transaction needs its own error sentence
        // while the object must outlive that try.
        std::optional<storage::Transaction> tx;
        try {
            tx.emplace(db);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to start the SMTP bulk update: ", e.what());
        }
        // Dropping the transaction on a throw rolls every row of the batch back.
        for (const std::int64_t id : input.account_ids) {
            // An unset option is bound as NULL, and COALESCE then keeps the column's value. With a
            // limit of 200 and no is_active, each row gets 200 and keeps its flag. An id listed
            // twice is simply updated twice.
            try {
                db.prepare("UPDATE smtp_accounts SET default_limit = COALESCE(?2, default_limit), "
                           "is_active = COALESCE(?3, is_active), updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
                    .bind_all(id, input.default_limit, input.is_active)
                    .run();
            } catch (const storage::SqliteError& e) {
                throw UserError("Unable to update SMTP account " + std::to_string(id) + ": " + e.what());
            }
            // Throwing here leaves the block without a commit: if the third id is missing, the
            // updates of the first two are undone as well.
            if (db.changes() == 0) throw UserError("SMTP account " + std::to_string(id) + " no longer exists.");
        }
        try {
            tx->commit();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to save the SMTP bulk update: ", e.what());
        }
    }
    return list_smtp_accounts(state);
}

void delete_smtp_accounts(const core::AppState& state, const std::vector<std::int64_t>& account_ids) {
    if (account_ids.empty()) throw UserError("Select at least one SMTP account.");
    // Only placeholders are joined into the text, the ids being bound below. Three ids give "IN
    // (?1,?2,?3)"; the check above rules out an empty list.
    std::string sql = "DELETE FROM smtp_accounts WHERE id IN (";
    for (std::size_t i = 0; i < account_ids.size(); ++i)
        sql += (i ? ",?" : "?") + std::to_string(i + 1);
    sql += ")";
    {
        auto db = storage::open_database(state.database_path);
        // Preparing, binding and running share one try, so a failure at any of these steps gets
        // the same opening sentence.
        try {
            auto statement = db.prepare(sql);
            for (std::size_t i = 0; i < account_ids.size(); ++i)
                statement.bind(static_cast<int>(i + 1), account_ids[i]);
            statement.run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to delete the selected SMTP accounts. An account may be used by a campaign: ",
                                  e.what());
        }
    }
    // Comes after the delete has succeeded: when the database refuses it, for example because a
    // campaign uses an account, the passwords must stay usable. Ids that matched no row get their
    // entries removed too.
    if (const auto failure = delete_account_credentials(account_ids)) throw UserError(*failure);
}

void delete_smtp_account(const core::AppState& state, std::int64_t account_id) {
    {
        auto db = storage::open_database(state.database_path);
        try {
            // An unknown id deletes nothing and is no error; the credential removal below still
            // runs for it, which allows a repeated call to clear entries left by an earlier
            // failure.
            db.prepare("DELETE FROM smtp_accounts WHERE id = ?1").bind(1, account_id).run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to delete this SMTP account. It may be used by a campaign: ", e.what());
        }
    }
    if (const auto failure = delete_account_credentials({account_id})) throw UserError(*failure);
}

} // namespace quill::accounts
