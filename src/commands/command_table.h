// The command table: every named command the front end can call, with its mode, its argument keys and the
// function that runs it. Subsystems add their rows in their own `register_commands(CommandTable&)`; a name that
// no subsystem has registered is unknown. Every row must match its line of the command contract
// (command_contract.h), and a body may read only the keys its line lists, by their listed kinds.
//
// Registering a command:
//
//   table.add({"delete_campaign", Mode::wrapper, {{"campaignId", Arg::integer}},
//              [](const Invocation& call) {
//                  auto& state = call.state<core::AppState>();       // the supplied values first
//                  auto id = call.get<std::int64_t>("campaignId");    // then the keys, in the listed order
//                  delete_campaign(state, id);                        // throws UserError on failure
//                  return kNullReply;
//              }});
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/command_contract.h"
#include "commands/errors.h"

namespace quill::commands {

struct ArgumentSpec {
    std::string key;
    Arg kind;
};

// The program's shell services that a few commands reach through the application handle.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    // Ends the event loop and the process with this exit code.
    virtual void request_exit(int code) = 0;
    // Sends an application event to every open page (the /events stream); the payload is JSON text.
    virtual void emit_event(std::string_view name, std::string_view payload_json) = 0;
};

// Shared values registered at set-up and looked up by type (the managed state).
class StateRegistry {
  public:
    template <class T>
    void put(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        values_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::any> values_;
};

// One call of a command: its name, its argument object and the values the program supplies.
class Invocation {
  public:
    Invocation(std::string command, nlohmann::json arguments, const StateRegistry* registry, AppHandle* app)
        : command_(std::move(command)), arguments_(std::move(arguments)), registry_(registry), app_(app),
          contract_(find_contract_row(command_)) {}

    const std::string& command() const { return command_; }
    const nlohmann::json& arguments() const { return arguments_; }

    // The registered shared value of type T; throws InvalidArguments with the not-managed text.
    template <class T>
    T& state() const {
        std::shared_ptr<T> value = registry_ ? registry_->find<T>() : nullptr;
        if (!value) throw InvalidArguments(not_managed_text());
        return *value;
    }
    template <class T>
    std::shared_ptr<T> state_ptr() const {
        state<T>();
        return registry_->find<T>();
    }

    AppHandle& app() const;

    // A required argument: absent or unreadable refuses with the invalid-args text.
    template <class T>
    T get(std::string_view key) const {
        check_contract(key, contract_kind<T>(false), record_name<T>());
        const nlohmann::json* value = member(key);
        if (!value) throw InvalidArguments(invalid_args_text(key, missing_key_detail(key)));
        try {
            return read_argument<T>(*value);
        } catch (const ArgumentError& e) {
            throw InvalidArguments(invalid_args_text(key, e.what()));
        }
    }

    // An optional argument: absent or null is none.
    template <class T>
    std::optional<T> get_optional(std::string_view key) const {
        check_contract(key, contract_kind<T>(true), record_name<T>());
        const nlohmann::json* value = member(key);
        if (!value || value->is_null()) return std::nullopt;
        try {
            return read_argument<T>(*value);
        } catch (const ArgumentError& e) {
            throw InvalidArguments(invalid_args_text(key, e.what()));
        }
    }

    // Takes the supplied state and reads every argument of the command's contract line in the listed order,
    // so that the first value that cannot be had refuses the call before its body runs.
    void read_contract_arguments() const;

  private:
    // The contract kind that get<T> (optional false) or get_optional<T> (optional true) reads.
    template <class T>
    static constexpr std::optional<Arg> contract_kind(bool optional) {
        if constexpr (std::is_same_v<T, std::int64_t>)
            return optional ? Arg::optional_integer : Arg::integer;
        else if constexpr (std::is_same_v<T, std::string>)
            return optional ? Arg::optional_text : Arg::text;
        else if constexpr (std::is_same_v<T, bool>)
            return optional ? Arg::optional_boolean : Arg::boolean;
        else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>)
            return optional ? std::nullopt : std::optional(Arg::integer_list);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>)
            return optional ? std::optional(Arg::optional_text_list) : std::nullopt;
        else if constexpr (ArgumentRecord<T>)
            return optional ? std::nullopt : std::optional(Arg::record);
        else
            return std::nullopt;
    }
    template <class T>
    static std::string_view record_name() {
        if constexpr (ArgumentRecord<T>)
            return T::record_spec().name();
        else
            return {};
    }
    // A read that its contract line does not allow is a programming error: throws std::logic_error.
    void check_contract(std::string_view key, std::optional<Arg> kind, std::string_view record) const;

    const nlohmann::json* member(std::string_view key) const;
    std::string invalid_args_text(std::string_view key, const std::string& detail) const;
    std::string missing_key_detail(std::string_view key) const;
    std::string not_managed_text() const;

    std::string command_;
    nlohmann::json arguments_;
    const StateRegistry* registry_;
    AppHandle* app_;
    // Null for a name outside the contract (only tests make such calls); nothing is checked then.
    const ContractRow* contract_;
};

// The text with which a call of an unknown name is refused.
std::string not_found_text(std::string_view name);

// The JSON text of a command that answers nothing.
inline const std::string kNullReply = "null";

// Runs the command and gives its reply as JSON text; throws UserError (or InvalidArguments) on failure.
using CommandFunction = std::function<std::string(const Invocation&)>;

struct Command {
    std::string name;
    Mode mode;
    std::vector<ArgumentSpec> arguments;
    CommandFunction run;
};

class CommandTable {
  public:
    // Adds a row. A name outside the contract, a mode or argument list that differs from the contract line, a
    // missing body or a name added twice is a programming error and throws std::logic_error.
    void add(Command command);
    // Exact, case-sensitive lookup; nullptr for an unknown name.
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

  private:
    std::map<std::string, Command, std::less<>> commands_;
};

} // namespace quill::commands
