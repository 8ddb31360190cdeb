// The Contact Sync tab's two settings commands: the status, and choosing the mode and connecting or disconnecting
// one peer. Neither uses the database.
#pragma once

#include "records/contact_sync_results.h"

namespace quill::contactsync {

records::ContactSyncPeer describe_companion_peer(std::string_view key, std::string_view display_name);

// Throws commands::UserError with the preferences' read failure.
records::ContactSyncStatus contact_sync_status();

// Saves the mode first, then connects or disconnects `appId` when both it and `enabled` are given, and answers the
// status read anew. Throws commands::UserError.
records::ContactSyncStatus contact_sync_update(const records::UpdateContactSyncInput& input);

} // namespace quill::contactsync
