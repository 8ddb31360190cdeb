#include "commands/command_table.h"

namespace quill::commands {

AppHandle& Invocation::app() const {
    if (!app_) throw InvalidArguments("the application handle is not available for command `" + command_ + "`");
    return *app_;
}

const nlohmann::json* Invocation::member(std::string_view key) const {
    if (!arguments_.is_object()) return nullptr;
    const auto it = arguments_.find(key);
    return it == arguments_.end() ? nullptr : &*it;
}

std::string Invocation::invalid_args_text(std::string_view key, const std::string& detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail;
}

std::string Invocation::missing_key_detail(std::string_view key) const {
    return "command " + command_ + " missing required key " + std::string(key);
}

std::string Invocation::not_managed_text() const {
    return "state not managed for field `state` on command `" + command_ + "`";
}

void CommandTable::add(Command command) {
    const std::string name = command.name;
    if (!commands_.emplace(name, std::move(command)).second)
        throw std::logic_error("command " + name + " registered twice");
}

const Command* CommandTable::find(std::string_view name) const {
    const auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : commands_)
        out.push_back(name);
    return out;
}

}  // namespace quill::commands
