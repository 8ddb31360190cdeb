/*
 * Binds the auto-reply command names to the functions that do the work. Each handler takes the
 * database path from the application state, passes the command's own arguments on and hands back
 * the function's result, if it has one. Nothing is validated or caught here, so an error thrown by
 * a function leaves the handler unchanged.
 */
#include "autoreply/commands.h"

#include <optional>
#include <string>

#include "autoreply/agent_folder_import.h"
#include "autoreply/agents.h"
#include "autoreply/ai_preview.h"
#include "autoreply/assignments.h"
#include "autoreply/history_listing.h"
#include "autoreply/resources.h"
#include "autoreply/rules.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "core/text.h"

namespace quill::autoreply {

void register_commands(commands::CommandTable& table) {
    // The limit is optional and is passed on even when absent, so what a missing one means is
    // settled in the listing function.
    table.add("list_auto_reply_history", [](const core::AppState& state, std::optional<std::int64_t> limit) {
        return list_auto_reply_history(state.database_path, limit);
    });
    table.add("add_auto_reply_resource", [](const core::AppState& state, const std::string& owner_type,
                                            std::int64_t owner_id, const std::string& file_path,
                                            const std::string& kind) {
        // White space around the three strings is removed before the import sees them, so " rule "
        // arrives as "rule". The owner id goes through as it is.
        return import_auto_reply_resource_file(state.database_path, text::trim_white_space(owner_type), owner_id,
                                               text::trim_white_space(file_path), text::trim_white_space(kind));
    });
    // The delete handlers, like the one that saves an assignment, return no value; failure shows
    // only as an exception.
    table.add("delete_auto_reply_resource", [](const core::AppState& state, std::int64_t resource_id) {
        delete_auto_reply_resource(state.database_path, resource_id);
    });
    table.add("save_auto_reply_rule", [](const core::AppState& state, const records::SaveAutoReplyRuleInput& input) {
        return save_auto_reply_rule(state.database_path, input);
    });
    table.add("list_auto_reply_rules",
              [](const core::AppState& state) { return list_auto_reply_rules(state.database_path); });
    table.add("delete_auto_reply_rule", [](const core::AppState& state, std::int64_t rule_id) {
        delete_auto_reply_rule(state.database_path, rule_id);
    });
    table.add("save_auto_reply_agent", [](const core::AppState& state, const records::SaveAutoReplyAgentInput& input) {
        return save_auto_reply_agent(state.database_path, input);
    });
    table.add("list_auto_reply_agents",
              [](const core::AppState& state) { return list_auto_reply_agents(state.database_path); });
    table.add("import_auto_reply_agent_folder", [](const core::AppState& state, const std::string& folder_path) {
        return import_auto_reply_agent_folder(state.database_path, folder_path);
    });
    table.add("delete_auto_reply_agent", [](const core::AppState& state, std::int64_t agent_id) {
        delete_auto_reply_agent(state.database_path, agent_id);
    });
    table.add("preview_auto_reply_ai", [](const core::AppState& state, const records::PreviewAutoReplyAiInput& input) {
        return preview_auto_reply_ai(state.database_path, input);
    });
    // A refused assignment, such as mode "ai" with no agents, comes out of this call as a
    // UserError. A caller that wants the stored state asks for the list afterwards.
    table.add("save_auto_reply_assignment",
              [](const core::AppState& state, const records::SaveAutoReplyAssignmentInput& input) {
                  save_auto_reply_assignment(state.database_path, input);
              });
    table.add("list_auto_reply_assignments",
              [](const core::AppState& state) { return list_auto_reply_assignments(state.database_path); });
}

} // namespace quill::autoreply
