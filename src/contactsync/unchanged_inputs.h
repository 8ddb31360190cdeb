// What an automatic pass in mode "manual" reads, summed up cheaply: the identity, size and change time of the
// settings, connection and snapshot files, and the database's change counter. When that summary is the one a
// quiet pass left, a new pass would publish nothing and can answer at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quill::contactsync {

// The summary of the inputs as they are now; none when it cannot be taken (then the pass runs in full).
// Call under the contact-sync lock: the change counter's connection is kept between calls.
std::optional<std::string> pass_inputs_summary(const std::filesystem::path& database);

// Closes the change counter's connection (the next summary opens it again), so that it keeps no database
// connection open past a clean exit. Takes the contact-sync lock itself.
void close_change_watch();

// The summary a quiet pass left (taken before it read anything), or none. Under the contact-sync lock too.
std::optional<std::string>& quiet_pass_inputs();

} // namespace quill::contactsync
