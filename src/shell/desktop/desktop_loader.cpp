#include "shell/desktop/desktop_loader.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace quill::shell::desktop {

namespace {

std::filesystem::path module_path() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : executable.parent_path()) / kDesktopModuleName;
}

} // namespace

std::unique_ptr<DesktopShell> load_desktop_shell(ShellHandlers handlers, std::string& failure) {
    const std::string path = module_path().string();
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
