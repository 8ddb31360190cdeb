// The database side of a synchronisation pass. Each call opens its own connection and runs its own short
// transaction, so no connection is held while the IMAP server is being talked to and no write lock for long.
// Failures are commands::UserError with the sentence of the step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "inbox/imap_client.h"
#include "inbox/imap_settings.h"
#include "inbox/imap_sync.h"
#include "inbox/parsed_message.h"

namespace quill::inbox {

// The mailbox a pass works on.
struct SyncTarget {
    std::int64_t account_id = 0;
    std::string mailbox;
    std::optional<std::uint32_t> uid_validity; // as SELECT reported it
    NotificationState state;                   // read before the pass
    bool monitoring = false;                   // unsubscribe monitoring switch
    std::int64_t stored_uid_validity() const { return uid_validity.value_or(0); }
};

struct StoreTally {
    std::uint64_t received = 0;
    std::uint64_t new_mail = 0;
    bool contacts_changed = false;
};

// The enabled receive settings; "IMAP is not configured for this sending account." when there are none.
ImapSettings read_imap_settings(const std::filesystem::path& database, std::int64_t account_id);
NotificationState read_notification_state(const std::filesystem::path& database, std::int64_t account_id);
// UIDs of the mailbox cached under the current UIDVALIDITY. Rows cached before the UIDVALIDITY was kept (0) are
// first taken over when the saved watermark shows the server has not renumbered the mailbox since.
std::unordered_set<std::uint32_t> cached_uids(const std::filesystem::path& database, const SyncTarget& target);
// Caches messages not cached before, in one transaction, with their attachments and the STOP-reply check.
StoreTally store_new_messages(const std::filesystem::path& database, const SyncTarget& target,
                              const std::vector<ParsedMessage>& messages);
// The server's \Seen and \Flagged for cached messages, unless the user overrode them.
void refresh_flags(const std::filesystem::path& database, const SyncTarget& target,
                   const std::vector<FetchedMessage>& flags);
// The STOP-reply check of the account's recent cached mail that it has not seen yet; true when contacts changed.
bool run_stop_catch_up(const std::filesystem::path& database, std::int64_t account_id);
// The account's status and watermark after a completed pass.
void finish_account(const std::filesystem::path& database, const SyncTarget& target, std::int64_t last_uid);
// Best effort: a failure to record the failure is dropped.
void record_account_failure(const std::filesystem::path& database, std::int64_t account_id,
                            const std::string& text) noexcept;

} // namespace quill::inbox
