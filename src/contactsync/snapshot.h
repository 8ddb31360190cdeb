// A product's published contacts: one snapshot file per product in the shared folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contactsync/sync_contact.h"

namespace quill::contactsync {

enum class SnapshotEntryState { active, archived, deleted };

std::string_view state_word(SnapshotEntryState state);
std::optional<SnapshotEntryState> state_from_word(std::string_view word);

struct SnapshotEntry {
    std::string local_id;
    std::string sync_id;
    std::string source_app;
    std::int64_t updated_at = 0;
    SnapshotEntryState state = SnapshotEntryState::active;
    SyncContact contact;

    bool operator==(const SnapshotEntry&) const = default;
};

struct Snapshot {
    // Read as 0-255 so that another version can be told apart from a broken file.
    std::uint8_t version = 1;
    std::string app_id;
    std::vector<SnapshotEntry> entries;
};

} // namespace quill::contactsync
