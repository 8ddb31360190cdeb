// This program's contact-sync preferences and the connection files of its pairs with the peers, all in the
// shared folder and read anew on every use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contactsync/sync_file_system.h"
#include "records/contacts_args.h"

namespace quill::contactsync {

using records::ContactSyncMode;

struct Preferences {
    ContactSyncMode mode = ContactSyncMode::manual;
    std::optional<std::int64_t> last_sync_at;

    bool operator==(const Preferences&) const = default;
};

struct ConnectionSetting {
    bool enabled = false;
};

// <root>/settings/quillstone.json
std::filesystem::path settings_file_path();
// <root>/connections/<smaller key>--<greater key>.json, the keys compared byte by byte.
std::filesystem::path connection_file_path(std::string_view a, std::string_view b);

// The preferences; "manual" and no last sync when there is no file. Throws commands::UserError.
Preferences read_contact_sync_preferences(SyncFileSystem& fs = system_file_system());
void write_contact_sync_preferences(const std::filesystem::path& path, const Preferences& preferences,
                                    SyncFileSystem& fs = system_file_system());

// Whether the pair is connected; a missing, unreadable or invalid file counts as not connected.
bool read_connection_setting(std::string_view a, std::string_view b);
void write_connection_setting(std::string_view a, std::string_view b, const ConnectionSetting& setting);

// The peers whose pair with this program is connected, in peer order, installed or not.
std::vector<std::string> enabled_peer_keys();

// Held by every writer of the preferences file inside this process (the update command, and the pass while it
// records its time), so that a mode chosen during a pass is never written over with the one the pass began with.
std::mutex& preferences_lock();

// Parsers of the two files' text; throw a std::runtime_error describing the fault.
Preferences parse_preferences(std::string_view text);
ConnectionSetting parse_connection_setting(std::string_view text);

} // namespace quill::contactsync
