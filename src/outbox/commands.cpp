/*
 * Binds the send_individual_email command to send_individual_message, with the database path taken
 * from the application state.
 */
#include "outbox/commands.h"

#include "commands/command_table.h"
#include "core/app_state.h"

namespace quill::outbox {

void register_commands(commands::CommandTable& table) {
    register_commands(table, default_individual_send_services());
}

void register_commands(commands::CommandTable& table, IndividualSendServices services) {
    // Held by a shared pointer, so that copies of the handler use one set of services.
    const auto shared = std::make_shared<IndividualSendServices>(std::move(services));
    table.add("send_individual_email",
              [shared](const core::AppState& state, const records::SendIndividualEmailInput& input) {
                  return send_individual_message(input, state.database_path, *shared).text();
              });
}

} // namespace quill::outbox
