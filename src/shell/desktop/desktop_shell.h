#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/desktop/shell_commands.h"
#include "shell/desktop/tray_status.h"
#include "shell/window.h"

namespace quill::shell::desktop {

// What the shell asks of the program; all are called on the GTK thread.
struct ShellHandlers {
    std::function<void()> on_close_request;                      // the window's close button: hide or quit
    std::function<void(std::string_view item_id)> on_tray_menu;  // an item of the tray menu ("open", "quit")
    std::function<void(const std::string& url)> on_outside_link; // a link to another site: the user's browser
};

// The GTK window "main" with its web view, the tray icon and the native dialogs. All GTK work happens on the
// thread that created the shell and runs `run`; other threads hand work over with `post`.
//
// As a MainWindow (GTK thread only; failures ignored): before `run` the window is not on screen yet, and show and
// hide only decide whether it appears when the loop starts, so a hidden start never flashes the window.
class DesktopShell : public shell::MainWindow, public core::TrayStatus {
  public:
    // Null when there is no display to open. Call on the thread that will run the loop.
    static std::unique_ptr<DesktopShell> create(ShellHandlers handlers);
    ~DesktopShell() override = default;

    // Any thread: runs `task` on the GTK thread, always later, from the loop.
    virtual void post(std::function<void()> task) = 0;
    // Puts the window on screen unless it was hidden, then runs the GTK main loop until `quit`.
    virtual void run() = 0;
    // Any thread. Open dialogs are answered as cancelled, so the loop can end.
    virtual void quit() = 0;

    // GTK thread only. The address's origin becomes the only one the web view shows.
    virtual void load(const std::string& url) = 0;

    // GTK thread only. Whether a tray host shows the tray icon; without one the icon is nowhere on screen.
    virtual bool tray_shown() const = 0;

    // GTK thread only. The page's theme for the window: its background behind the web view until the page paints,
    // and GTK's light or dark variant.
    virtual void set_page_theme(bool dark) = 0;

    // The dialog commands, answered on the GTK thread; callable from any other thread.
    virtual ShellCommands& commands() = 0;
};

} // namespace quill::shell::desktop
