// The command contract: every command the front end may call, with its mode, the values the program supplies,
// the argument keys with their kinds, in the order they are read, and what it answers. Each command is declared here
// once: a subsystem only binds a body to the name, and the body's parameter types are checked against the line
// (command_table.h), so the surface the front end sees cannot drift from this list.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "commands/record_shape.h"

namespace quill::commands {

enum class Mode {
    dispatcher, // answered by the dispatcher's own arm, one at a time on the command thread
    wrapper,    // a synchronous command, one at a time on the command thread
    task,       // an asynchronous command on the task pool; may overlap anything
};

// Argument kinds as the command contract names them.
enum class Arg {
    integer,
    optional_integer,
    text,
    optional_text,
    boolean,
    optional_boolean,
    integer_list,
    optional_text_list,
    record
};

// The values a command receives from the program rather than from its arguments, in the order they are taken.
enum class Supplies { none, state, app, app_and_state };

struct ContractArgument {
    std::string_view key;
    Arg kind;
    // The argument record's name, for Arg::record.
    std::string_view record = {};
};

// What a command answers: a record by its name, a list of one, a scalar or null. It has no default, so that every
// row says it; the program's own table checks each body's answer against it (tests/unit/app), and the page's
// answer types are generated from it.
struct ContractResult {
    ContractResult(TypeShape answer) : shape(std::move(answer)) {}
    TypeShape shape;
};

struct ContractRow {
    std::string_view name;
    Mode mode;
    Supplies supplies;
    std::vector<ContractArgument> arguments;
    ContractResult result;
    // A synchronous command that only reads: it changes nothing in the database, in memory or on disk, and reaches
    // no shell service, so it may answer beside other reads off the command thread (command_order.h). A body bound
    // to such a row must stay so: on the reader threads the database refuses every write.
    bool read_only = false;
};

// All rows, grouped by the subsystem that owns their bodies.
const std::vector<ContractRow>& command_contract();

// Exact, case-sensitive lookup; nullptr for a name outside the contract.
const ContractRow* find_contract_row(std::string_view name);

// Whether the contract row of this name only reads; false outside the contract.
bool is_read_only(std::string_view name);

bool takes_state(const ContractRow& row);
bool takes_app(const ContractRow& row);

// Whether an argument of this kind may be absent or null (it is then none).
bool is_optional(Arg kind);

// "integer", "optional list of texts", ...: the kind as messages name it.
std::string_view kind_word(Arg kind);

} // namespace quill::commands
