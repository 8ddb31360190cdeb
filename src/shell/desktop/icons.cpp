#include "shell/desktop/icons.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quill::shell::desktop {
namespace fs = std::filesystem;

namespace {

// Written beside the file and renamed over it, so that a host reading it meanwhile never sees half an image.
void write_file(const fs::path& path, std::span<const unsigned char> bytes) {
    const fs::path temp = path.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw std::runtime_error("Unable to write the icon " + path.string() + ".");
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("Unable to write the icon " + path.string() + ": " + ec.message() + ".");
    }
}

fs::path base_folder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(variable);
        if (value && *value && fs::path(value).is_absolute()) return value;
    }
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".cache";
    return {};
}

} // namespace

IconImage find_icon(std::string_view name) {
    IconImage found;
    for (const IconImage& image : embedded_icons())
        if (image.name == name && image.size > found.size) found = image;
    return found;
}

void write_icon_files(const fs::path& folder) {
    // Private like the program's other folders under the runtime folder (the single-instance guard checks that).
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("Unable to create the icon folder " + partial.string() + ": " +
                                     std::strerror(errno) + ".");
    }
    for (std::string_view name : {kApplicationIconName, kTrayIdleIconName, kTrayBusyIconName})
        write_file(folder / (std::string(name) + ".png"), find_icon(name).png);
}

const fs::path& icon_folder() {
    static std::once_flag once;
    static fs::path folder;
    std::call_once(once, [] {
        const fs::path base = base_folder();
        if (base.empty()) return;
        const fs::path candidate = base / "com.quillstone.desktop" / "icons";
        try {
            write_icon_files(candidate);
            folder = candidate;
        } catch (const std::exception&) {
            // No icon files: the tray and the notifications fall back to the icon name.
        }
    });
    return folder;
}

} // namespace quill::shell::desktop
