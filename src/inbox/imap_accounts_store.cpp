/*
 * Checks for account rows and stores receive settings, with one SQL statement per call on the
 * caller's connection. The id of a row in smtp_accounts is also the key of imap_accounts, so both
 * checks take the same number but look in different tables.
 */
#include "inbox/imap_accounts_store.h"

namespace quill::inbox {

bool smtp_account_exists(storage::Connection& db, std::int64_t account_id) {
    auto query = db.prepare("SELECT EXISTS(SELECT 1 FROM smtp_accounts WHERE id = ?1)");
    query.bind(1, account_id);
    return query.step() && query.column<bool>(0);
}

bool imap_settings_exist(storage::Connection& db, std::int64_t account_id) {
    auto query = db.prepare("SELECT EXISTS(SELECT 1 FROM imap_accounts WHERE smtp_account_id = ?1)");
    query.bind(1, account_id);
    return query.step() && query.column<bool>(0);
}

void upsert_imap_settings(storage::Connection& db, const ImapSettings& settings, bool enabled) {
    // In an empty table MAX gives NULL and the first row gets sort_order 1; after a highest value
    // of 4 the next gets 5. The update branch leaves sort_order out, so an existing account keeps
    // its place.
    db.prepare("INSERT INTO imap_accounts (smtp_account_id, host, port, security, username, mailbox, "
               "use_smtp_password, enabled, sort_order) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, COALESCE((SELECT MAX(sort_order) + 1 FROM imap_accounts), 1)) "
               "ON CONFLICT(smtp_account_id) DO UPDATE SET host = excluded.host, port = excluded.port, "
               "security = excluded.security, username = excluded.username, mailbox = excluded.mailbox, "
               "use_smtp_password = excluded.use_smtp_password, enabled = excluded.enabled, last_error = NULL, "
               "updated_at = CURRENT_TIMESTAMP")
        .bind_all(settings.smtp_account_id, settings.host, settings.port, settings.security, settings.username,
                  settings.mailbox, settings.use_smtp_password, enabled)
        .run();
}

} // namespace quill::inbox
