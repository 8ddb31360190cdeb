#include "campaigns/commands.h"

#include "campaigns/campaign_reader.h"
#include "campaigns/content_library.h"
#include "commands/command_table.h"
#include "core/app_state.h"

namespace quill::campaigns {

void register_commands(commands::CommandTable& table) {
    table.add("list_campaigns", [](const core::AppState& state) { return list_campaigns(state); });
    table.add("list_signatures", [](const core::AppState& state) { return list_signatures(state); });
    table.add("list_html_templates", [](const core::AppState& state) { return list_html_templates(state); });
    table.add("list_spintax_presets", [](const core::AppState& state) { return list_spintax_presets(state); });
}

} // namespace quill::campaigns
