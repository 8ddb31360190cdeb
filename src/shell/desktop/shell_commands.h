#pragma once

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill::shell::desktop {

// The shell's own commands that the page calls through /ipc, beside the program's command table.
bool is_shell_command(const std::string& name);

// A refusal of a shell command; what() is the sentence the page receives.
class ShellCommandError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The page's answer when no window can own a native dialog; the page then shows its own.
inline constexpr const char* kNoNativeDialog = "No native dialog is available.";

// Answers shell_save_dialog, shell_open_dialog, shell_message, shell_confirm and shell_set_theme.
class ShellCommands {
  public:
    virtual ~ShellCommands() = default;
    // Blocks the calling thread until the user answers; throws ShellCommandError.
    virtual nlohmann::json run(const std::string& name, const nlohmann::json& args) = 0;
};

// Without a window: every dialog answers kNoNativeDialog; the theme has nothing to change.
class HeadlessShellCommands final : public ShellCommands {
  public:
    nlohmann::json run(const std::string& name, const nlohmann::json& args) override;
};

// The arguments of the dialog commands, checked before any dialog opens.
struct SaveDialogArgs {
    std::string suggested_name;
    std::string filter_name;
    std::vector<std::string> extensions;
};
struct OpenDialogArgs {
    std::string title;
    bool directory = false;
    std::string filter_name;
    std::vector<std::string> extensions;
};
SaveDialogArgs read_save_dialog_args(const nlohmann::json& args);
OpenDialogArgs read_open_dialog_args(const nlohmann::json& args);
std::string read_message_arg(const nlohmann::json& args);
// "light" or "dark".
std::string read_theme_arg(const nlohmann::json& args);

} // namespace quill::shell::desktop
