/*
 * Binds two command names to their handlers; the one-argument overload supplies the built-in
 * endpoints. Both lambdas capture the endpoints by value, so a caller's ServiceEndpoints may be
 * destroyed once register_commands returns, while the handlers go on using their copies.
 */
#include "ai/commands.h"

#include "ai/analytics_snapshot.h"
#include "ai/email_writer.h"
#include "commands/command_table.h"
#include "core/app_state.h"

namespace quill::ai {

void register_commands(commands::CommandTable& table) {
    register_commands(table, built_in_endpoints());
}

void register_commands(commands::CommandTable& table, const ServiceEndpoints& endpoints) {
    table.add("generate_ai_email", [endpoints](const core::AppState& state, const records::AiEmailInput& input) {
        return generate_ai_email(state, input, endpoints);
    });
    table.add("get_google_analytics_snapshot", [endpoints](const core::AppState& state, const std::string& period) {
        return get_google_analytics_snapshot(state, period, endpoints);
    });
}

} // namespace quill::ai
