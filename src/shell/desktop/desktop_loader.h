// Opens the native window through the desktop module (GTK 3, WebKitGTK, Ayatana AppIndicator), which an installed
// program finds in its folder under the library folder and the build's program beside itself; loaded only here.
#pragma once

#include <memory>
#include <string>

#include "shell/desktop/desktop_shell.h"

namespace quill::shell::desktop {

inline constexpr const char* kDesktopModuleName = "quillstone-desktop.so";
inline constexpr const char* kDesktopModuleEntry = "quill_create_desktop_shell";

// The module's entry: the shell (owned by the caller), or null when there is no display to open.
using CreateDesktopShell = DesktopShell* (*)(ShellHandlers*);

// The desktop shell, or null when there is no display, or when the module or the libraries it needs cannot be
// loaded (then `failure` says why). The module stays loaded for the rest of the process.
std::unique_ptr<DesktopShell> load_desktop_shell(ShellHandlers handlers, std::string& failure);

} // namespace quill::shell::desktop
