/*
 * Checks and stores the bodies of the commands, and words the errors for calls that cannot be
 * served. Adding a body first finds its contract row, then compares the body's parameters with
 * that row, and only then inserts it, so a body that does not fit never enters the table. Mistakes
 * in registration throw std::logic_error, while a missing application handle during a call throws
 * InvalidArguments.
 */
#include "commands/command_table.h"

namespace quill::commands {

namespace {

using binding::Parameter;
using binding::Role;

std::string describe(const Parameter& p) {
    switch (p.role) {
    case Role::app:
        return "the application handle";
    case Role::facility:
        return "a shell facility";
    case Role::state:
        return "the state";
    case Role::argument:
        return std::string(kind_word(p.kind)) + (p.record.empty() ? "" : " " + std::string(p.record));
    }
    return "unknown";
}

std::string describe(const ContractArgument& a) {
    return std::string(a.key) + " (" + std::string(kind_word(a.kind)) +
           (a.record.empty() ? "" : " " + std::string(a.record)) + ")";
}

[[noreturn]] void refuse(const ContractRow& row, const std::string& detail) {
    throw std::logic_error("command " + std::string(row.name) + " is registered with a body that " + detail);
}

} // namespace

AppHandle& Invocation::app() const {
    if (!app_) throw InvalidArguments("the application handle is not available for command `" + command_ + "`");
    return *app_;
}

// Null means that the key is absent or that the arguments are not a JSON object. A key given as
// JSON null yields a pointer to that null instead.
nlohmann::json* Invocation::member(std::string_view key) const {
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

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

const ContractRow& CommandTable::row_to_add(std::string_view name) const {
    const ContractRow* row = find_contract_row(name);
    if (!row) throw std::logic_error("command " + std::string(name) + " is not part of the command contract");
    if (commands_.contains(name)) throw std::logic_error("command " + std::string(name) + " registered twice");
    return *row;
}

// The supplied values come first, in the order the line names them (the app's, then the state), then one
// parameter per argument in listed order.
void CommandTable::check_parameters(const ContractRow& row, const std::vector<Parameter>& parameters) {
    std::size_t i = 0;
    int handles = 0;
    // The handle and the facilities may come in any order among themselves; the handle may appear
    // once, facilities repeatedly.
    for (; i < parameters.size() && (parameters[i].role == Role::app || parameters[i].role == Role::facility); ++i) {
        if (!takes_app(row))
            refuse(row, "takes " + describe(parameters[i]) + ", which its contract line does not supply");
        if (parameters[i].role == Role::app && ++handles > 1) refuse(row, "takes the application handle twice");
    }
    const bool has_state = i < parameters.size() && parameters[i].role == Role::state;
    if (has_state != takes_state(row))
        refuse(row, has_state ? "takes the state, which its contract line does not supply"
                              : "does not take the state first after the application's values, as its contract "
                                "line supplies it");
    if (has_state) ++i;
    // `i` runs on from the supplied values while `a` counts arguments. For save_settings the
    // handle and the state move `i` to 2, where SaveAppSettingsInput must stand.
    for (std::size_t a = 0; a < row.arguments.size(); ++a, ++i) {
        const ContractArgument& wanted = row.arguments[a];
        // Has to precede the access below, as `i` is past the end once the body has run out of
        // parameters.
        if (i == parameters.size()) refuse(row, "has no parameter for the argument " + describe(wanted));
        const Parameter& given = parameters[i];
        if (given.role != Role::argument || given.kind != wanted.kind || given.record != wanted.record)
            refuse(row, "takes " + describe(given) + " where its contract line lists " + describe(wanted));
    }
    if (i < parameters.size())
        refuse(row, "takes " + describe(parameters[i]) + " beyond the arguments its contract line lists");
}

// Relies on row_to_add having refused duplicates, because emplace would silently keep the earlier
// body.
void CommandTable::insert(const ContractRow& row, CommandFunction run, std::optional<TypeShape> answers) {
    commands_.emplace(std::string(row.name),
                      Command{std::string(row.name), row.mode, row.read_only, std::move(run), std::move(answers)});
}

// The pointer stays valid when more commands are added, since map entries do not move.
const Command* CommandTable::find(std::string_view name) const {
    const auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    // The map is ordered, so the names come out sorted, not in contract or registration order.
    for (const auto& [name, _] : commands_)
        out.push_back(name);
    return out;
}

} // namespace quill::commands
