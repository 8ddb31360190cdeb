/*
 * Turns tray and close-button events into calls on the main window or a request to exit the
 * application. Showing and hiding both look the window up anew and do nothing when the host has
 * none.
 */
#include "shell/window.h"

#include "commands/invocation.h"

namespace quill::shell {

void show_main_window(WindowHost& windows) {
    MainWindow* window = windows.main_window();
    if (!window) return;
    window->show();
    window->unminimize();
    window->set_focus();
}

void hide_main_window(WindowHost& windows) {
    if (MainWindow* window = windows.main_window()) window->hide();
}

void on_tray_menu_event(WindowHost& windows, commands::AppHandle& app, std::string_view item_id) {
    if (item_id == "open")
        show_main_window(windows);
    else if (item_id == "quit")
        app.request_exit(0);
}

void on_tray_icon_event(WindowHost& windows, const TrayIconEvent& event) {
    // Only the release counts, so a click reported as down and then up shows the window once.
    if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left && event.state == ButtonState::up)
        show_main_window(windows);
}

CloseDecision decide_close(std::optional<bool> background_mode) {
    return background_mode.value_or(false) ? CloseDecision::hide_window : CloseDecision::exit_app;
}

bool on_close_requested(WindowHost& windows, commands::AppHandle& app,
                        const std::function<std::optional<bool>()>& read_background_mode) {
    // The setting is asked for at each close request, not remembered here.
    if (decide_close(read_background_mode()) == CloseDecision::hide_window) {
        hide_main_window(windows);
        // True even without a window to hide: the program stays running either way.
        return true;
    }
    app.request_exit(0);
    return false;
}

} // namespace quill::shell
