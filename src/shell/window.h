// What the window, the tray and the close button do, as plain functions over small interfaces, so that the
// native window calls them and tests drive them with recording fakes.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace quill::commands {
class AppHandle;
}

namespace quill::shell {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "Quillstone";

struct TrayMenuItem {
    std::string_view id;
    std::string_view text;
};
inline constexpr TrayMenuItem kTrayMenu[] = {{"open", "Open Quillstone"}, {"quit", "Quit Quillstone"}};

// The window labelled "main". Each call's failure is ignored by the implementation: nobody could act on it.
class MainWindow {
  public:
    virtual ~MainWindow() = default;
    virtual void show() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual void hide() = 0;
};

// The program's windows; without a window (headless) there is none.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual MainWindow* main_window() = 0;
};

// Shows, restores and focuses the main window, in that order, when there is one.
void show_main_window(WindowHost& windows);

// Hides the main window when there is one.
void hide_main_window(WindowHost& windows);

void on_tray_menu_event(WindowHost& windows, commands::AppHandle& app, std::string_view item_id);

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave } kind;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
};

void on_tray_icon_event(WindowHost& windows, const TrayIconEvent& event);

enum class CloseDecision { hide_window, exit_app };

// Background mode on keeps the program running with the window hidden; off, or unreadable (none), ends it.
CloseDecision decide_close(std::optional<bool> background_mode);

// The main window asks to close: hides it or exits with code 0. Returns true when the close is to be prevented.
bool on_close_requested(WindowHost& windows, commands::AppHandle& app,
                        const std::function<std::optional<bool>()>& read_background_mode);

} // namespace quill::shell
