#include "contacts/commands.h"

#include "commands/command_table.h"
#include "contacts/contact_query.h"
#include "contacts/custom_fields.h"
#include "contacts/email_lists.h"
#include "contacts/suppressions.h"
#include "core/app_state.h"

namespace quill::contacts {

void register_commands(commands::CommandTable& table) {
    table.add("list_contacts", [](const core::AppState& state, const records::ContactQuery& query) {
        return list_contacts(state, query);
    });
    table.add("count_contacts", [](const core::AppState& state) { return count_contacts(state); });
    table.add("list_email_lists", [](const core::AppState& state) { return list_email_lists(state); });
    table.add("list_contact_custom_fields", [](const core::AppState& state, std::optional<bool> include_archived) {
        return list_contact_custom_fields(state, include_archived.value_or(false));
    });
    table.add("save_contact_custom_field",
              [](const core::AppState& state, const records::SaveContactCustomFieldInput& input) {
                  return save_contact_custom_field(state, input);
              });
    table.add("set_contact_custom_field_archived", [](const core::AppState& state, std::int64_t id, bool archived) {
        set_contact_custom_field_archived(state, id, archived);
    });
    table.add("delete_contact_custom_field",
              [](const core::AppState& state, std::int64_t id) { delete_contact_custom_field(state, id); });
    table.add("list_suppressions", [](const core::AppState& state) { return list_suppressions(state); });
}

} // namespace quill::contacts
