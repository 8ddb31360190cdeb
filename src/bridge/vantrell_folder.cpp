/*
 * Chooses, creates and verifies the one folder that integration files may come from, and tests
 * whether a path lies in it. Preparing creates the folder first, then checks it, and only then
 * resolves it to the canonical path that the containment test needs as its second argument.
 */
#include "bridge/vantrell_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "commands/errors.h"
#include "core/private_folder.h"
#include "core/temporary_folder.h"

namespace quill::bridge {
namespace {

constexpr std::string_view kPrepare = "Unable to prepare the Vantrell integration folder: ";
constexpr std::string_view kValidate = "Unable to validate the Vantrell integration folder: ";

// An unset, empty or relative value gives an empty path, which the caller takes as "not
// available".
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

} // namespace

// The session's own runtime folder is private already; the shared temporary folder gets a per-user name, which
// another user may have taken first: the checks of prepare_vantrell_folder then refuse it rather than use it.
std::filesystem::path vantrell_folder_path() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime / "vantrell-quillstone";
    return core::shared_temporary_folder() / ("vantrell-quillstone-" + std::to_string(::getuid()));
}

std::filesystem::path prepare_vantrell_folder() {
    const std::filesystem::path folder = vantrell_folder_path();
    // A folder that already exists is no failure here; whether it may be used is decided by
    // ensure_private_folder below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw commands::UserError(std::string(kPrepare) + std::strerror(errno));
    try {
        core::ensure_private_folder(folder);
    } catch (const std::exception& e) {
        throw commands::UserError(std::string(kValidate) + e.what());
    }
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error) throw commands::UserError(std::string(kValidate) + error.message());
    return canonical;
}

// Whole components are compared, so for the folder /run/app the path /run/app/a.json is inside but
// /run/app2/a.json is not, though it starts with the same characters. Neither path is resolved
// here, so both must be canonical already.
bool lies_inside(const std::filesystem::path& canonical_path, const std::filesystem::path& canonical_folder) {
    auto path_part = canonical_path.begin();
    for (const auto& folder_part : canonical_folder) {
        if (path_part == canonical_path.end() || *path_part != folder_part) return false;
        ++path_part;
    }
    // Something must remain after the folder's own components; the folder itself leaves nothing
    // and is therefore not inside.
    return path_part != canonical_path.end();
}

} // namespace quill::bridge
