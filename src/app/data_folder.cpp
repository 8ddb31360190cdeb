/*
 * Works out the data folder from an environment lookup, names the lock file inside it and tightens
 * the modes of given files there. The lock path is built on the resolver but turns its exception
 * into an empty result, while a direct caller of the resolver has to handle the throw.
 */
#include "app/data_folder.h"

#include <sys/stat.h>

#include <iostream>
#include <stdexcept>

#include "core/private_folder.h"
#include "shell/single_instance.h"

namespace quill::app {

std::filesystem::path resolve_data_folder(const EnvLookup& env) {
    const std::optional<std::filesystem::path> data_home = core::xdg_data_home(env);
    if (!data_home)
        throw std::runtime_error(
            "Unable to locate the Quillstone data folder: neither XDG_DATA_HOME nor a home folder is set");
    return *data_home / kAppIdentifier;
}

std::optional<std::filesystem::path> data_folder_lock_path(const EnvLookup& env) {
    try {
        const auto folder = resolve_data_folder(env);
        // An existing folder is left as it is: a start that finds the lock taken changes nothing.
        if (!std::filesystem::is_directory(folder)) core::make_private_folder(folder, std::cerr);
        return folder / shell::kDataFolderLockName;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void narrow_private_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        const std::filesystem::path file = folder / name;
        struct stat info {};
        // lstat examines the name itself, so a symbolic link is not a regular file here and is
        // skipped. A file at 0644 has bits within 077 and goes to 0600; one already at 0600 is
        // left alone.
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) continue;
        ::chmod(file.c_str(), info.st_mode & 0700);
    }
}

} // namespace quill::app
