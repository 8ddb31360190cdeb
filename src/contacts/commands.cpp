#include "contacts/commands.h"

#include "commands/command_table.h"
#include "commands/json_writer.h"
#include "contacts/contact_query.h"
#include "contacts/custom_fields.h"
#include "contacts/email_lists.h"
#include "contacts/suppressions.h"
#include "core/app_state.h"

namespace quill::contacts {

using commands::Arg;
using commands::Invocation;
using commands::Mode;

void register_commands(commands::CommandTable& table) {
    table.add({"list_contacts", Mode::wrapper, {{"query", Arg::record}}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   const auto query = call.get<records::ContactQuery>("query");
                   return commands::to_json_text(list_contacts(state, query));
               }});
    table.add({"count_contacts", Mode::wrapper, {}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   return commands::to_json_text(count_contacts(state));
               }});
    table.add({"list_email_lists", Mode::wrapper, {}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   return commands::to_json_text(list_email_lists(state));
               }});
    table.add({"list_contact_custom_fields",
               Mode::wrapper,
               {{"includeArchived", Arg::optional_boolean}},
               [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   const bool include_archived = call.get_optional<bool>("includeArchived").value_or(false);
                   return commands::to_json_text(list_contact_custom_fields(state, include_archived));
               }});
    table.add({"list_suppressions", Mode::wrapper, {}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   return commands::to_json_text(list_suppressions(state));
               }});
}

} // namespace quill::contacts
