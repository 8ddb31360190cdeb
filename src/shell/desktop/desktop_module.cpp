// The entry of the desktop module: the program loads it, and with it GTK and WebKitGTK, only when it will show a
// window, so that a headless start never maps those libraries.
#include <type_traits>
#include <utility>

#include "shell/desktop/desktop_loader.h"
#include "shell/desktop/desktop_shell.h"

extern "C" __attribute__((visibility("default"))) quill::shell::desktop::DesktopShell*
quill_create_desktop_shell(quill::shell::desktop::ShellHandlers* handlers) {
    return quill::shell::desktop::DesktopShell::create(std::move(*handlers)).release();
}

// The loader checks the entry's type against this declaration at compile time.
static_assert(std::is_same_v<decltype(&quill_create_desktop_shell), quill::shell::desktop::CreateDesktopShell>);
