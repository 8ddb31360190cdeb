// The maker's products that contact sync knows, and whether one is installed on this computer.
#pragma once

#include <array>
#include <string_view>

#include "core/local_data_folder.h"

namespace quill::contactsync {

struct CompanionApp {
    std::string_view key;
    std::string_view display_name;
    std::string_view executable;
};

inline constexpr std::array<CompanionApp, 6> COMPANION_APPS{{
    {"vantrell", "Vantrell", "Vantrell.exe"},
    {"fenlowgrate", "Fenlowgrate", "Fenlowgrate.exe"},
    {"mirrowcliff", "Mirrowcliff", "Mirrowcliff.exe"},
    {"quillstone", "Quillstone", "Quillstone.exe"},
    {"corvalen", "Corvalen", "corvalen.exe"},
    {"prowlmere", "Prowlmere", "Prowlmere.exe"},
}};

struct SyncPeer {
    std::string_view key;
    std::string_view display_name;
};

// The products this program can exchange with, in the order every list of peers follows.
inline constexpr std::array<SyncPeer, 5> SYNC_PEERS{{
    {"prowlmere", "Prowlmere"},
    {"corvalen", "Corvalen"},
    {"vantrell", "Vantrell"},
    {"fenlowgrate", "Fenlowgrate"},
    {"mirrowcliff", "Mirrowcliff"},
}};

// The peer of that exact key, or null.
const SyncPeer* find_sync_peer(std::string_view key);

// Whether the product's executable exists as a regular file in one of its installation folders, found by stat
// alone (nothing is run): $ProgramFiles, $ProgramFiles(x86) and $LOCALAPPDATA/Programs where set, then
// <local data folder>/Programs and /opt, each as <folder>/<DisplayName>/<executable>, and each also with the
// executable's name without ".exe".
bool is_companion_installed(std::string_view key, const core::EnvLookup& env);
bool is_companion_installed(std::string_view key);

} // namespace quill::contactsync
