#include "bridge/commands.h"

#include "bridge/bridge.h"
#include "bridge/bridge_control.h"
#include "bridge/bridge_error.h"
#include "commands/command_table.h"
#include "commands/errors.h"

namespace quill::bridge {

void register_commands(commands::CommandTable& table) {
    // On the task pool (an asynchronous row): enabling binds a port and disabling waits for the Bridge lock.
    // The rejection is the bare code, which the settings tab turns into its sentence.
    table.add("email_bridge_command", [](Bridge* bridge, const std::string& operation,
                                         const std::optional<std::vector<std::string>>& account_ids, bool confirmed) {
        if (!bridge) throw commands::UserError(std::string(kUnavailable));
        try {
            return run_email_bridge_command(*bridge, operation, account_ids, confirmed);
        } catch (const BridgeError& error) {
            throw commands::UserError(error.code());
        } catch (const std::exception&) {
            throw commands::UserError(std::string(kUnavailable));
        }
    });
}

} // namespace quill::bridge
