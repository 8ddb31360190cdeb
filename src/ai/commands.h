// The commands of the AI and analytics subsystem.
#pragma once

#include "ai/endpoints.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::ai {

void register_commands(commands::CommandTable& table);
// With other endpoints: for tests against local servers.
void register_commands(commands::CommandTable& table, const ServiceEndpoints& endpoints);

} // namespace quill::ai
