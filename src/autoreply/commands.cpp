#include "autoreply/commands.h"

#include <optional>
#include <string>

#include "autoreply/history_listing.h"
#include "autoreply/resources.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "core/text.h"

namespace quill::autoreply {

void register_commands(commands::CommandTable& table) {
    table.add("list_auto_reply_history", [](const core::AppState& state, std::optional<std::int64_t> limit) {
        return list_auto_reply_history(state.database_path, limit);
    });
    table.add("add_auto_reply_resource", [](const core::AppState& state, const std::string& owner_type,
                                            std::int64_t owner_id, const std::string& file_path,
                                            const std::string& kind) {
        return import_auto_reply_resource_file(state.database_path, text::trim_white_space(owner_type), owner_id,
                                               text::trim_white_space(file_path), text::trim_white_space(kind));
    });
    table.add("delete_auto_reply_resource", [](const core::AppState& state, std::int64_t resource_id) {
        delete_auto_reply_resource(state.database_path, resource_id);
    });
}

} // namespace quill::autoreply
