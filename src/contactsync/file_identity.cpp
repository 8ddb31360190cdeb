/*
 * Fills a FileIdentity from lstat for a path or fstat for an open descriptor, through one
 * conversion, so that the two can be compared.
 */
#include "contactsync/file_identity.h"

namespace quill::contactsync {

namespace {

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileIdentity identity_from(const struct stat& info) {
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

} // namespace

bool FileIdentity::operator==(const FileIdentity& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           same_time(modified, o.modified);
}

FileIdentity identity_of(const std::filesystem::path& path) {
    struct stat info {};
    // Any failure, not only a missing file, gives the default identity; two such identities
    // compare equal.
    if (::lstat(path.c_str(), &info) != 0) return {};
    return identity_from(info);
}

FileIdentity identity_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return identity_from(info);
}

} // namespace quill::contactsync
