#include "commands/command_table.h"

#include "core/app_state.h"

namespace quill::commands {

namespace {

std::string_view kind_word(Arg kind) {
    switch (kind) {
    case Arg::integer:
        return "integer";
    case Arg::optional_integer:
        return "optional integer";
    case Arg::text:
        return "text";
    case Arg::optional_text:
        return "optional text";
    case Arg::boolean:
        return "boolean";
    case Arg::optional_boolean:
        return "optional boolean";
    case Arg::integer_list:
        return "list of integers";
    case Arg::optional_text_list:
        return "optional list of texts";
    case Arg::record:
        return "record";
    }
    return "unknown kind";
}

std::string describe_arguments(const std::vector<ArgumentSpec>& arguments) {
    std::string out;
    for (const auto& a : arguments)
        out += (out.empty() ? "" : ", ") + a.key + " (" + std::string(kind_word(a.kind)) + ")";
    return out.empty() ? "none" : out;
}

std::string describe_arguments(const std::vector<ContractArgument>& arguments) {
    std::vector<ArgumentSpec> specs;
    for (const auto& a : arguments)
        specs.push_back({std::string(a.key), a.kind});
    return describe_arguments(specs);
}

bool same_arguments(const std::vector<ArgumentSpec>& given, const std::vector<ContractArgument>& contract) {
    if (given.size() != contract.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i)
        if (given[i].key != contract[i].key || given[i].kind != contract[i].kind) return false;
    return true;
}

} // namespace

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

void Invocation::check_contract(std::string_view key, std::optional<Arg> kind, std::string_view record) const {
    if (!contract_) return;
    for (const auto& argument : contract_->arguments) {
        if (argument.key != key) continue;
        if (kind != argument.kind || record != argument.record)
            throw std::logic_error("command " + command_ + " reads key " + std::string(key) +
                                   " with another kind than its contract's " + std::string(kind_word(argument.kind)) +
                                   (argument.record.empty() ? "" : " " + std::string(argument.record)));
        return;
    }
    throw std::logic_error("command " + command_ + " reads key " + std::string(key) + " outside its contract");
}

void Invocation::read_contract_arguments() const {
    if (!contract_) return;
    if (takes_state(*contract_)) state<core::AppState>();
    for (const auto& argument : contract_->arguments) {
        const std::string_view key = argument.key;
        switch (argument.kind) {
        case Arg::integer:
            get<std::int64_t>(key);
            break;
        case Arg::optional_integer:
            get_optional<std::int64_t>(key);
            break;
        case Arg::text:
            get<std::string>(key);
            break;
        case Arg::optional_text:
            get_optional<std::string>(key);
            break;
        case Arg::boolean:
            get<bool>(key);
            break;
        case Arg::optional_boolean:
            get_optional<bool>(key);
            break;
        case Arg::integer_list:
            get<std::vector<std::int64_t>>(key);
            break;
        case Arg::optional_text_list:
            get_optional<std::vector<std::string>>(key);
            break;
        case Arg::record: {
            // The record's own fields are judged by the body's reader; here only its presence and outer form.
            const nlohmann::json* value = member(key);
            if (!value) throw InvalidArguments(invalid_args_text(key, missing_key_detail(key)));
            if (!value->is_object() && !value->is_array())
                throw InvalidArguments(invalid_args_text(key, "invalid type: " + describe_json_value(*value) +
                                                                  ", expected struct " + std::string(argument.record)));
            break;
        }
        }
    }
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

void CommandTable::add(Command command) {
    const ContractRow* row = find_contract_row(command.name);
    if (!row) throw std::logic_error("command " + command.name + " is not part of the command contract");
    if (command.mode != row->mode)
        throw std::logic_error("command " + command.name + " is registered with another mode than its contract's");
    if (!same_arguments(command.arguments, row->arguments))
        throw std::logic_error("command " + command.name + " is registered with arguments " +
                               describe_arguments(command.arguments) + " but its contract lists " +
                               describe_arguments(row->arguments));
    if (!command.run) throw std::logic_error("command " + command.name + " is registered without a body");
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

} // namespace quill::commands
