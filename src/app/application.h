// The running program: its set-up sequence, its shell services (exit, events, windows) and the second start.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/keeps_running_notice.h"
#include "app/main_loop.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/task_pool.h"
#include "core/app_state.h"
#include "shell/desktop/shell_commands.h"
#include "shell/single_instance.h"
#include "shell/ui_server.h"
#include "shell/window.h"

namespace quill::shell::desktop {
class DesktopShell;
}

namespace quill::bridge {
class VantrellRequests;
}

namespace quill::delivery {
class CampaignScheduler;
class CampaignTasks;
class InboxMonitor;
} // namespace quill::delivery

namespace quill::app {

// A failure of the set-up; what() is the sentence written after "Failed to setup app: ".
class SetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Application final : public commands::AppHandle, public shell::WindowHost {
  public:
    Application(std::vector<std::string> arguments, std::filesystem::path working_folder, EnvLookup env);
    ~Application() override;

    // The shell's part, before the set-up: registers the commands and the shell's facilities (start at log-in,
    // notifications), opens the window unless headless, and starts the UI server whose page the window loads.
    // Call on the main thread. Throws std::runtime_error when the UI server cannot start.
    void start_shell();
    // The set-up sequence; throws SetupError. Background loops it started stay running until stop_background().
    void setup_app();
    // Runs the main loop until an exit is asked for (the GTK loop with a window); gives the exit code.
    int run_main_loop();
    void stop_background();
    // After stop_background at a clean exit: lets the commands under way finish, refuses later ones, and closes
    // every database connection, so that SQLite folds its log into the database file and removes the -wal and
    // -shm files: the database of a stopped program is one whole file.
    void close_database();

    // A second start handed over by the single-instance guard; runs its work on the main thread and gives the
    // answer for the second process (see second_instance_answer).
    std::string post_second_instance(shell::HandOver hand_over);

    void request_exit(int code) override;
    void emit_event(std::string_view name, std::string_view payload_json) override;
    // The window "main"; none when headless. Its calls belong on the main thread.
    shell::MainWindow* main_window() override;

    shell::UiServer& ui_server() { return *ui_; }
    // No window was asked for (--headless, or no display in the environment).
    bool headless() const { return headless_; }
    // A window was asked for but none could be opened: no display connection, or a build without GTK.
    bool window_unavailable() const { return !headless_ && !desktop_; }

  private:
    void dispatch(const std::string& name, nlohmann::json arguments, shell::IpcReply reply);
    void answer_shell_command(const std::string& name, const nlohmann::json& arguments, const shell::IpcReply& reply);
    void register_facilities();
    void open_window();
    static void open_outside_link(const std::string& url);
    std::optional<bool> background_mode() const;
    void close_window();
    std::string stored_language() const;
    std::optional<int> remembered_port() const;
    void start_background_loops();
    void keep_for_user();

    std::vector<std::string> arguments_;
    std::filesystem::path working_folder_;
    EnvLookup env_;
    bool headless_;
    MainLoop main_loop_;
    commands::CommandTable table_;
    commands::StateRegistry registry_;
    // The window, the tray and the native dialogs; none when headless. Set before any other thread starts.
    std::shared_ptr<shell::desktop::DesktopShell> desktop_;
    shell::desktop::HeadlessShellCommands headless_commands_;
    shell::desktop::ShellCommands* shell_commands_ = &headless_commands_;
    KeepsRunningNotice keeps_running_; // GTK thread
    // Declared after what they refer to, so they go first.
    commands::TaskPool tasks_;
    // A native dialog waits for the user; it waits here, never on the UI server's I/O thread.
    commands::TaskPool shell_calls_{4};
    std::unique_ptr<commands::Dispatcher> dispatcher_;
    std::unique_ptr<shell::UiServer> ui_;
    std::unique_ptr<delivery::CampaignScheduler> scheduler_;
    std::unique_ptr<delivery::InboxMonitor> inbox_monitor_;
    // Shared with every state copy; stopped with the background loops.
    std::shared_ptr<delivery::CampaignTasks> campaign_tasks_;
    // The sibling-product requests named on command lines, answered on tasks_.
    std::shared_ptr<bridge::VantrellRequests> requests_;
};

// The running process's answer to a second start: a request is handed to its worker; otherwise the window is
// shown unless the new process asked for "--hidden". The working folder only resolves a relative request path.
// True when it showed the window.
bool on_second_instance(shell::WindowHost& windows, bridge::VantrellRequests* requests,
                        const shell::HandOver& hand_over);

// What a second start is told: without a window nothing else shows the page, so a plain start (no request) gets
// the page's address to print; with a window the window comes forward and the answer is empty.
std::string second_instance_answer(bool has_window, const shell::HandOver& hand_over, const std::string& address);

} // namespace quill::app
