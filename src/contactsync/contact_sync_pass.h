// One contact-sync pass: publish this program's contacts as its own snapshot, then (unless an automatic pass in
// mode "manual") take in the connected peers' newer versions. Passes run one at a time under the process-wide
// contact-sync lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contactsync/snapshot.h"
#include "records/contact_sync_results.h"

namespace quill::contactsync {

// A peer entry dated further than this after the pass takes no part: a peer with a broken clock could otherwise
// win over every local edit for ever.
inline constexpr std::int64_t kMaxFutureMillis = 24LL * 60 * 60 * 1000;

// The newest version of every sync identity among the own entries and the peers' (in peer order): the latest
// change wins, the greater product key breaks a tie, and on a complete tie the entry met first stays.
std::unordered_map<std::string_view, const SnapshotEntry*> merge_snapshot_entries(const std::vector<SnapshotEntry>& own,
                                                                                  const std::vector<Snapshot>& peers,
                                                                                  std::int64_t pass_time);

// Throws commands::UserError with the pass's failure; an unexpected fault answers "Contact Sync stopped
// unexpectedly: " and its cause, and the next pass runs as usual.
records::ContactSyncRunResult run_contact_sync(const std::filesystem::path& database, bool automatic);

// Makes run_contact_sync the pass that the program's own contact changes start.
void install_contact_sync_pass();

// Closes the database connection that passes keep from one to the next (the next pass opens it again); for the
// program's exit, once no pass can start any more.
void close_contact_sync_connection();

} // namespace quill::contactsync
