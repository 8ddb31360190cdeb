// The shared temporary folder in which this user's private folders are made when the session has no runtime
// folder (an ssh log-in without a login manager, `su -`).
#pragma once

#include <filesystem>

namespace quill::core {

// $TMPDIR when it is an absolute path to an existing folder that this user can write and that leaves room below it
// for the longest path the program makes there (the instance socket in its per-user folder, which a Unix socket
// address must hold), else /tmp. A TMPDIR that is unset, relative, missing, not a folder, not writable or too long
// is passed over, not an error: the folder made below it is private and owner-checked either way.
std::filesystem::path shared_temporary_folder();

} // namespace quill::core
