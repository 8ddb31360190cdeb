// The statements on receive settings shared by the interactive commands and the CSV import. Each takes an open
// connection and throws storage::SqliteError with SQLite's message, for the caller's own sentence.
#pragma once

#include <cstdint>
#include <vector>

#include "inbox/imap_settings.h"
#include "records/inbox_results.h"
#include "storage/sqlite.h"

namespace quill::inbox {

bool smtp_account_exists(storage::Connection& db, std::int64_t account_id);
bool imap_settings_exist(storage::Connection& db, std::int64_t account_id);

// Inserts the settings after the last in the display order, or replaces those of the account in place; either
// way the account's last synchronisation error is cleared.
void upsert_imap_settings(storage::Connection& db, const ImapSettings& settings, bool enabled);

} // namespace quill::inbox
