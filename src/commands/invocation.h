// One call of a command as the table's binding sees it: its name, its JSON argument object and the values the
// program supplies (the shell handle and the shared values registered at set-up). Bodies never see it; the
// binding (command_binding.h) takes their typed values from it in the order of the command's contract line.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/command_contract.h"
#include "commands/errors.h"

namespace quill::commands {

// The program's shell services that a few commands reach through the application handle.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    // Ends the event loop and the process with this exit code.
    virtual void request_exit(int code) = 0;
    // Sends an application event to every open page (the /events stream); the payload is JSON text.
    virtual void emit_event(std::string_view name, std::string_view payload_json) = 0;
};

// Shared values registered at set-up and looked up by type (the managed state and the shell's facilities).
class StateRegistry {
  public:
    template <class T> void put(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        values_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T> std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::any> values_;
};

class Invocation {
  public:
    Invocation(std::string command, nlohmann::json arguments, const StateRegistry* registry, AppHandle* app)
        : command_(std::move(command)), arguments_(std::move(arguments)), registry_(registry), app_(app) {}

    const std::string& command() const { return command_; }

    // The shell handle; throws InvalidArguments when the program runs without one.
    AppHandle& app() const;

    // The registered value of type T; throws InvalidArguments with the not-managed text. Shared, so that it
    // outlives the body even if set-up replaces it meanwhile.
    template <class T> std::shared_ptr<T> state() const {
        std::shared_ptr<T> value = find_state<T>();
        if (!value) throw InvalidArguments(not_managed_text());
        return value;
    }

    // The registered value of type T, or null when none is (a facility the desktop may lack).
    template <class T> std::shared_ptr<T> find_state() const { return registry_ ? registry_->find<T>() : nullptr; }

    // The argument of one contract entry as T: absent is refused for a required kind and none for an optional
    // one; a value the reader refuses is refused with the invalid-args text naming the key. A command reads each
    // argument once, so its texts are moved out of the call's JSON and the rest released: a large one (an imported
    // file) is then held by the command's record alone, and never copied.
    template <class T> T argument(const ContractArgument& entry) const {
        nlohmann::json* value = member(entry.key);
        if (!value) {
            if (is_optional(entry.kind)) return T{};
            throw InvalidArguments(invalid_args_text(entry.key, missing_key_detail(entry.key)));
        }
        try {
            T out = take_argument<T>(*value);
            *value = nullptr;
            return out;
        } catch (const ArgumentError& e) {
            throw InvalidArguments(invalid_args_text(entry.key, e.sentence()));
        }
    }

  private:
    nlohmann::json* member(std::string_view key) const;
    std::string invalid_args_text(std::string_view key, const std::string& detail) const;
    std::string missing_key_detail(std::string_view key) const;
    std::string not_managed_text() const;

    std::string command_;
    // Mutable so that argument() can release what it has read.
    mutable nlohmann::json arguments_;
    const StateRegistry* registry_;
    AppHandle* app_;
};

} // namespace quill::commands
