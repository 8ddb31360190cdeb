// A file as far as a change shows in it without reading it: a rename over it gives a new inode, a write a new size
// or modification time. A rename keeps it: the file written under a temporary name is the one in place after.
#pragma once

#include <filesystem>

#include <sys/stat.h>

namespace quill::contactsync {

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& o) const;
};

// The identity of the file at `path`, no link followed; not `exists` when there is none.
FileIdentity identity_of(const std::filesystem::path& path);
// The identity of an open file.
FileIdentity identity_of(int fd);

} // namespace quill::contactsync
