/*
 * Answers the contact-sync status and applies changes to it. An update stores the mode first, then
 * switches one connection if asked, and finally builds its answer from the files again, so the
 * caller sees what is stored rather than what was requested.
 */
#include "contactsync/sync_status.h"

#include "commands/errors.h"
#include "contactsync/companion_apps.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_settings.h"

namespace quill::contactsync {

namespace {

records::ContactSyncStatus status_with(const Preferences& preferences) {
    records::ContactSyncStatus status;
    status.mode = preferences.mode;
    status.last_sync_at = preferences.last_sync_at;
    for (const auto& peer : SYNC_PEERS)
        status.peers.push_back(describe_companion_peer(peer.key, peer.display_name));
    return status;
}

void switch_connection(const std::string& app_id, bool enabled) {
    // The lookup also limits file names to known peers: the path is built from the key found, not
    // from the caller's text.
    const SyncPeer* peer = find_sync_peer(app_id);
    if (!peer) throw commands::UserError("Choose a supported companion application.");
    // Disconnecting never needs the product: it may have been removed since it was connected.
    if (enabled && !is_companion_installed(peer->key))
        throw commands::UserError(std::string(peer->display_name) + " is not installed on this device.");
    write_connection_setting(kOwnAppKey, peer->key, {enabled});
}

} // namespace

records::ContactSyncPeer describe_companion_peer(std::string_view key, std::string_view display_name) {
    return {std::string(key), std::string(display_name), is_companion_installed(key),
            read_connection_setting(kOwnAppKey, key)};
}

records::ContactSyncStatus contact_sync_status() {
    return status_with(read_contact_sync_preferences());
}

records::ContactSyncStatus contact_sync_update(const records::UpdateContactSyncInput& input) {
    {
        // Held across the read and the write so that a last sync time recorded meanwhile is not
        // lost; the block ends before the slower connection work.
        std::lock_guard guard(preferences_lock());
        Preferences preferences = read_contact_sync_preferences();
        preferences.mode = input.mode;
        write_contact_sync_preferences(settings_file_path(), preferences);
    }
    // Both values are needed, otherwise connections stay untouched. A refusal here throws after
    // the new mode has been stored, and that mode remains.
    if (input.app_id && input.enabled) switch_connection(*input.app_id, *input.enabled);
    return status_with(read_contact_sync_preferences());
}

} // namespace quill::contactsync
