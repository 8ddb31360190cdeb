/*
 * Creates folders with mode 0700 and checks what is really there afterwards, since an existing
 * entry is not an error by itself. make_private_folder creates missing parents, follows links and
 * reports a change of rights; ensure_private_folder creates the last folder only, refuses links
 * and other owners, and changes rights silently.
 */
#include "core/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quill::core {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// The mask drops the file-type bits, so 040755 prints as "0755"; four digits and the NUL fit the
// buffer.
std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

void make_private_folder(const std::filesystem::path& folder, std::ostream& notes) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) throw std::runtime_error("Unable to create Quillstone data directory: " + error.message());
    // EEXIST also covers a plain file of that name, which the S_ISDIR test below turns away.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Unable to create Quillstone data directory: " + errno_text());
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        throw std::runtime_error("Unable to check Quillstone data directory: " + errno_text());
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("Unable to use Quillstone data directory " + folder.string() + ": it is not a folder");
    // Only group and other bits count: 0755 & 077 is 055, so it is narrowed, while 0500 is left as
    // it is.
    if ((info.st_mode & 077) == 0) return;
    if (::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Unable to make Quillstone data directory private: " + errno_text());
    notes << "Quillstone made its data folder " << folder.string() << " private: its rights were "
          << mode_text(info.st_mode) << ", now 0700." << std::endl;
}

void ensure_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Unable to create the folder " + folder.string() + ": " + errno_text());
    struct stat info {};
    // lstat describes a link itself, not its target, so a link fails the S_ISDIR test even when it
    // points to a folder.
    if (::lstat(folder.c_str(), &info) != 0)
        throw std::runtime_error("Unable to check the folder " + folder.string() + ": " + errno_text());
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("Unable to use the folder " + folder.string() + ": it is not a plain folder");
    if (info.st_uid != ::geteuid())
        throw std::runtime_error("Unable to use the folder " + folder.string() + ": it belongs to another user");
    // Compares all the permission bits, so a folder with too few rights, such as 0500, is also set
    // to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Unable to make the folder " + folder.string() + " private: " + errno_text());
}

} // namespace quill::core
