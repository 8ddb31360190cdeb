// The command table: the body that runs each command of the contract (command_contract.cpp). A command is
// declared once, by its contract line (mode, supplied values, argument keys and kinds); a subsystem binds a body
// to the name in its one `register_commands(CommandTable&)`. A name that no subsystem has registered is unknown.
//
// How a command is written (the inbox as the example):
//
//   void register_commands(commands::CommandTable& table) {
//       // {"update_incoming_email", wrapper, state, {{"input", record, "UpdateIncomingEmailInput"}}}
//       table.add("update_incoming_email",
//                 [](core::AppState& state, const records::UpdateIncomingEmailInput& input) {
//                     return update_incoming_email(state, input); // a result record, or void for null
//                 });
//       // {"list_inbox_folder_counts", wrapper, state, {{"accountId", optional_integer}}}
//       table.add("list_inbox_folder_counts", [](core::AppState& state, std::optional<std::int64_t> account_id) {
//           return list_inbox_folder_counts(state, account_id);
//       });
//   }
//
// The body takes the supplied values first (the state; for rows that supply the app, `commands::AppHandle&`
// or a facility pointer), then one parameter per contract argument in listed order, typed by its kind (see
// command_binding.h). The table reads all of them before the body runs, so a bad argument is refused with the
// first listed key; failures are thrown as `UserError("One sentence.")`. A name outside the contract, a name
// added twice or a body whose parameters do not fit its line throws std::logic_error at registration, which the
// tests that build the program's table catch.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_binding.h"
#include "commands/command_contract.h"
#include "commands/errors.h"
#include "commands/invocation.h"

namespace quill::commands {

// The text with which a call of an unknown name is refused.
std::string not_found_text(std::string_view name);

struct Command {
    std::string name;
    Mode mode;
    // A synchronous command that only reads (ContractRow::read_only), run beside other reads.
    bool read_only;
    // Reads the supplied values and the arguments in contract order, runs the body and writes its answer.
    CommandFunction run;
    // The shape of the body's answer; none where the body writes its answer as JSON text itself.
    std::optional<TypeShape> answers;
};

class CommandTable {
  public:
    template <class Body> void add(std::string_view name, Body body) {
        const ContractRow& row = row_to_add(name);
        if constexpr (std::is_pointer_v<Body>)
            if (!static_cast<bool>(body)) throw std::logic_error("command " + std::string(name) + " has no body");
        using Binder = binding::BinderFor<Body>;
        check_parameters(row, Binder::parameters());
        using Result = typename binding::Signature<Body>::Result;
        insert(row, Binder::template bind<Result>(row, std::move(body)), binding::answer_shape<Result>());
    }

    // Exact, case-sensitive lookup; nullptr for an unknown name.
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

  private:
    // The contract line of a name not yet added; throws std::logic_error otherwise.
    const ContractRow& row_to_add(std::string_view name) const;
    // Throws std::logic_error naming the first parameter that does not fit the line.
    static void check_parameters(const ContractRow& row, const std::vector<binding::Parameter>& parameters);
    void insert(const ContractRow& row, CommandFunction run, std::optional<TypeShape> answers);

    std::map<std::string, Command, std::less<>> commands_;
};

} // namespace quill::commands
