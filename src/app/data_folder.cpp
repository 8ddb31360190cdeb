#include "app/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quill::app {

std::filesystem::path resolve_data_folder(const EnvLookup& env) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (const char* data = env("XDG_DATA_HOME"); data && data[0] == '/')
        return std::filesystem::path(data) / kAppIdentifier;
    std::string home;
    if (const char* value = env("HOME"); value && value[0] == '/') {
        home = value;
    } else if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
    } else {
        throw std::runtime_error(
            "Unable to locate the Quillstone data folder: neither XDG_DATA_HOME nor a home folder is set");
    }
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

namespace {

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
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Unable to create Quillstone data directory: " + std::string(std::strerror(errno)));
    // A link to a folder elsewhere is the user's choice; the folder it names is what must be private.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        throw std::runtime_error("Unable to check Quillstone data directory: " + std::string(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("Unable to use Quillstone data directory " + folder.string() + ": it is not a folder");
    if ((info.st_mode & 077) == 0) return;
    if (::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Unable to make Quillstone data directory private: " +
                                 std::string(std::strerror(errno)));
    notes << "Quillstone made its data folder " << folder.string() << " private: its rights were "
          << mode_text(info.st_mode) << ", now 0700." << std::endl;
}

void narrow_private_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        const std::filesystem::path file = folder / name;
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) continue;
        ::chmod(file.c_str(), info.st_mode & 0700);
    }
}

} // namespace quill::app
