#include "shell/desktop/desktop_loader.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace quill::shell::desktop {

namespace {

// An installed program's module lies in the library folder, found by its path from the program's own folder
// (QUILL_DESKTOP_MODULE_DIR, from the build's install folders), so that an installed tree works wherever it is
// put; in the build folder the module lies beside the program. The installed place is looked at first: a module
// left beside the program by an older install is never loaded.
std::filesystem::path module_path(std::string& failure) {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        failure.assign("cannot find the program's own folder to load ").append(kDesktopModuleName).append(": ");
        failure.append(error.message());
        return {};
    }
    const auto folder = program.parent_path();
    const auto installed = (folder / QUILL_DESKTOP_MODULE_DIR).lexically_normal();
    for (const auto& place : {installed, folder})
        if (std::filesystem::exists(place / kDesktopModuleName, error)) return place / kDesktopModuleName;
    failure.assign(kDesktopModuleName).append(" is in neither ").append(installed.string());
    failure.append(" nor ").append(folder.string());
    return {};
}

} // namespace

std::unique_ptr<DesktopShell> load_desktop_shell(ShellHandlers handlers, std::string& failure) {
    const std::string path = module_path(failure).string();
    if (path.empty()) return nullptr;
    // Never closed: the shell, its threads and its callbacks live until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = ::dlerror();
        failure = reason ? reason : "cannot load " + path;
        return nullptr;
    }
    auto create = reinterpret_cast<CreateDesktopShell>(::dlsym(module, kDesktopModuleEntry));
    if (!create) {
        failure = path + " has no entry " + kDesktopModuleEntry;
        return nullptr;
    }
    return std::unique_ptr<DesktopShell>(create(&handlers));
}

} // namespace quill::shell::desktop
