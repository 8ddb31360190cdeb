#include "app/data_folder.h"

#include <sys/stat.h>

#include <stdexcept>

namespace quill::app {

std::filesystem::path resolve_data_folder(const EnvLookup& env) {
    const std::optional<std::filesystem::path> data_home = core::xdg_data_home(env);
    if (!data_home)
        throw std::runtime_error(
            "Unable to locate the Quillstone data folder: neither XDG_DATA_HOME nor a home folder is set");
    return *data_home / kAppIdentifier;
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
