// The page's synchronisation on demand: one pass over the enabled mailboxes (or the one account asked for), then
// the new-mail notifications, the automatic replies and the contacts-changed event, in that order.
#pragma once

#include <cstdint>
#include <optional>

#include "records/inbox_results.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::core {
struct AppState;
}

namespace quill::inbox {

// Blocking: runs on the task pool. Throws commands::UserError when the pass cannot start or the one account asked
// for is being synchronised already; failing accounts are counted in the answer, not thrown.
records::ImapSyncResult sync_imap_accounts(const core::AppState& state, std::optional<std::int64_t> account_id);

void register_sync_commands(commands::CommandTable& table);

} // namespace quill::inbox
