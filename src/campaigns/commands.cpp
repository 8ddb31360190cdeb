#include "campaigns/commands.h"

#include "campaigns/campaign_reader.h"
#include "campaigns/content_library.h"
#include "commands/command_table.h"
#include "commands/json_writer.h"
#include "core/app_state.h"

namespace quill::campaigns {

using commands::Invocation;
using commands::Mode;

void register_commands(commands::CommandTable& table) {
    table.add({"list_campaigns", Mode::wrapper, {}, [](const Invocation& call) {
                   return commands::to_json_text(list_campaigns(call.state<core::AppState>()));
               }});
    table.add({"list_signatures", Mode::wrapper, {}, [](const Invocation& call) {
                   return commands::to_json_text(list_signatures(call.state<core::AppState>()));
               }});
    table.add({"list_html_templates", Mode::wrapper, {}, [](const Invocation& call) {
                   return commands::to_json_text(list_html_templates(call.state<core::AppState>()));
               }});
    table.add({"list_spintax_presets", Mode::wrapper, {}, [](const Invocation& call) {
                   return commands::to_json_text(list_spintax_presets(call.state<core::AppState>()));
               }});
}

} // namespace quill::campaigns
