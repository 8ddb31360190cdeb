// One mailbox synchronisation pass: for every enabled IMAP account (or the one asked for) it logs in, downloads
// the messages not cached yet, refreshes the flags of those that are, files mail from blocked senders as spam,
// counts the new mail worth a notification, advances the new-mail watermark and, with unsubscribe monitoring on,
// hands the mail to the STOP-reply check. Blocking: run it on the task pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inbox/imap_settings.h"

namespace quill::inbox {

// The new-mail watermark of one account, as imap_accounts keeps it.
struct NotificationState {
    std::optional<std::string> mailbox;
    std::optional<std::int64_t> uid_validity;
    std::optional<std::int64_t> last_uid;
};

// Whether the saved state belongs to this mailbox under this UIDVALIDITY; a mismatch means no watermark.
bool notification_state_matches(const NotificationState& state, const std::string& mailbox,
                                std::optional<std::uint32_t> uid_validity);
// The watermark to save: the saved one when it matches and lies above `highest`, else `highest`.
std::int64_t next_notification_uid(const NotificationState& state, const std::string& mailbox,
                                   std::optional<std::uint32_t> uid_validity, std::uint32_t highest);
bool is_new_mail_uid(const NotificationState& state, const std::string& mailbox,
                     std::optional<std::uint32_t> uid_validity, std::uint32_t uid);

// The 100 highest UIDs, every UID above a matching watermark, and the unread ones when given; ascending.
std::vector<std::uint32_t> choose_sync_uids(const std::vector<std::uint32_t>& all, const NotificationState& state,
                                            const std::string& mailbox, std::optional<std::uint32_t> uid_validity,
                                            const std::vector<std::uint32_t>& unseen);

struct NewMailCount {
    std::int64_t smtp_account_id = 0;
    std::uint64_t count = 0;
};

struct ImapSyncOutcome {
    std::vector<NewMailCount> new_mail; // accounts with new unread inbox mail above the watermark, in pass order
    std::uint64_t accounts_synced = 0;
    std::uint64_t messages_received = 0;
    std::uint64_t failed_accounts = 0;
};

// Throws commands::UserError when the pass cannot start or the one account asked for is being synchronised
// already; a failing account is recorded in its last_error and counted, not thrown.
ImapSyncOutcome run_imap_sync(const std::filesystem::path& database, std::optional<std::int64_t> account_id,
                              const ImapTimeouts& timeouts = {});

} // namespace quill::inbox
