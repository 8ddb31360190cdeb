// Answers of the contact-sync commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "records/contacts_args.h"

namespace quill::commands {
// A declaration is enough here because record_spec() returns a reference; code that calls write()
// on the spec needs the full template, as the .cpp gets by including commands/arg_reader.h.
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// One sibling product as the Contact Sync tab shows it.
struct ContactSyncPeer {
    std::string app_id;
    std::string name;
    bool detected = false;
    bool enabled = false;

    static const commands::RecordSpec<ContactSyncPeer>& record_spec();
};

struct ContactSyncStatus {
    bool supported = true;
    // Starts as manual, so a status whose mode nobody sets does not claim live exchange.
    ContactSyncMode mode = ContactSyncMode::manual;
    std::vector<ContactSyncPeer> peers;
    // None means no time is known, which completed_at below cannot express, since it starts at 0.
    std::optional<std::int64_t> last_sync_at;

    static const commands::RecordSpec<ContactSyncStatus>& record_spec();
};

// What one contact-sync pass did.
struct ContactSyncRunResult {
    commands::Count published;
    commands::Count applied;
    commands::Count archived;
    commands::Count deleted;
    commands::Count skipped;
    std::int64_t completed_at = 0;

    static const commands::RecordSpec<ContactSyncRunResult>& record_spec();
};

void write_json(commands::JsonWriter& w, const ContactSyncPeer& r);
void write_json(commands::JsonWriter& w, const ContactSyncRunResult& r);
void write_json(commands::JsonWriter& w, const ContactSyncStatus& r);

} // namespace quill::records
