/*
 * Turns the JSON arguments of the shell commands into checked structs or text, and answers the
 * commands when there is no window. Each reader first makes sure it has an object, then pulls its
 * fields out through shared helpers, and the first problem found is thrown as a ShellCommandError.
 * No state is kept between calls.
 */
#include "shell/desktop/shell_commands.h"

#include <array>
#include <nlohmann/json.hpp>

namespace quill::shell::desktop {

namespace {

constexpr std::array kShellCommands = {"shell_save_dialog", "shell_open_dialog", "shell_message", "shell_confirm",
                                       "shell_set_theme"};

// Without this check, find() on an array or a number returns end(), and a malformed call would
// pass as one with its optional fields left out.
const nlohmann::json& object_of(const nlohmann::json& args) {
    if (!args.is_object()) throw ShellCommandError("The arguments must be a JSON object.");
    return args;
}

// Null counts as missing. An absent optional field comes back as empty text, so callers cannot
// tell it from "". A required field may still be "", since only its presence and type are checked.
std::string text_field(const nlohmann::json& args, const char* key, bool required) {
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
        if (required) throw ShellCommandError(std::string("The argument ") + key + " is missing.");
        return {};
    }
    if (!it->is_string()) throw ShellCommandError(std::string("The argument ") + key + " must be text.");
    return it->get<std::string>();
}

// Extensions become glob patterns, so they are plain words: no separators or wildcards.
std::vector<std::string> extensions_field(const nlohmann::json& args) {
    std::vector<std::string> out;
    const auto it = args.find("extensions");
    if (it == args.end() || it->is_null()) return out;
    if (!it->is_array()) throw ShellCommandError("The argument extensions must be a list of text.");
    for (const auto& item : *it) {
        if (!item.is_string()) throw ShellCommandError("The argument extensions must be a list of text.");
        const auto ext = item.get<std::string>();
        // "txt" and "tar.gz" pass; "", "*.txt" and "a/b" are refused, and one bad item refuses the
        // whole list.
        if (ext.empty() || ext.find_first_of("/\\*?[]") != std::string::npos)
            throw ShellCommandError("The extension \"" + ext + "\" is not valid.");
        out.push_back(ext);
    }
    return out;
}

} // namespace

bool is_shell_command(const std::string& name) {
    for (const char* known : kShellCommands)
        if (name == known) return true;
    return false;
}

SaveDialogArgs read_save_dialog_args(const nlohmann::json& args) {
    const auto& a = object_of(args);
    // The values must stand in the order of the struct's fields; braces evaluate them left to
    // right, so the first bad field is the one reported.
    return {text_field(a, "suggestedName", false), text_field(a, "filterName", false), extensions_field(a)};
}

OpenDialogArgs read_open_dialog_args(const nlohmann::json& args) {
    const auto& a = object_of(args);
    OpenDialogArgs out;
    out.title = text_field(a, "title", false);
    if (const auto it = a.find("directory"); it != a.end() && !it->is_null()) {
        if (!it->is_boolean()) throw ShellCommandError("The argument directory must be true or false.");
        out.directory = it->get<bool>();
    }
    out.filter_name = text_field(a, "filterName", false);
    out.extensions = extensions_field(a);
    return out;
}

std::string read_message_arg(const nlohmann::json& args) {
    return text_field(object_of(args), "message", true);
}

std::string read_theme_arg(const nlohmann::json& args) {
    auto theme = text_field(object_of(args), "theme", true);
    if (theme != "light" && theme != "dark") throw ShellCommandError("The theme must be light or dark.");
    return theme;
}

nlohmann::json HeadlessShellCommands::run(const std::string& name, const nlohmann::json& args) {
    // The theme is still checked, so a wrong value is refused even with no window to change.
    if (name == "shell_set_theme") {
        read_theme_arg(args);
        return nullptr;
    }
    if (!is_shell_command(name)) throw ShellCommandError("Command " + name + " not found");
    throw ShellCommandError(kNoNativeDialog);
}

} // namespace quill::shell::desktop
