#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/desktop/shell_commands.h"

namespace quill::shell::desktop {

// What the shell asks of the program; both are called on the GTK thread.
struct ShellHandlers {
    std::function<void()> on_close_request; // the window's close button: the program decides to hide or to quit
    std::function<void()> on_quit;          // "Quit Quillstone" in the tray menu
};

// The GTK window "main" with its web view, the tray icon and the native dialogs. All GTK work happens on the
// thread that created the shell and runs `run`; other threads hand work over with `post`.
class DesktopShell {
  public:
    // Null when there is no display to open.
    static std::unique_ptr<DesktopShell> create(ShellHandlers handlers);
    virtual ~DesktopShell() = default;

    // Any thread: runs `task` on the GTK thread.
    virtual void post(std::function<void()> task) = 0;
    // The GTK main loop, until `quit`.
    virtual void run() = 0;
    // Any thread.
    virtual void quit() = 0;

    // GTK thread only. Showing and hiding ignore failures: nobody could act on them.
    virtual void load(const std::string& url) = 0;
    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;
    // The tray's title and label, e.g. while campaigns are sending; empty shows the plain name.
    virtual void set_tray_status(const std::string& status) = 0;

    // The dialog commands, answered on the GTK thread; callable from any other thread.
    virtual ShellCommands& commands() = 0;
};

} // namespace quill::shell::desktop
