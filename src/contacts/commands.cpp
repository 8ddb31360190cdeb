/*
 * Fills a command table with the operations on contacts, email lists, custom fields, suppressions
 * and generated addresses. Each entry pairs a name with a small lambda whose parameter list spells
 * out the command's arguments and whose body forwards them to the function that does the work. The
 * lambdas capture nothing, so an entry depends on no local of the registering function, and the
 * application state comes in as an argument at each call. Registering runs none of the operations.
 */
#include "contacts/commands.h"

#include "commands/command_table.h"
#include "contacts/address_generator.h"
#include "contacts/bulk_changes.h"
#include "contacts/contact_export.h"
#include "contacts/contact_import_analysis.h"
#include "contacts/contact_import_commit.h"
#include "contacts/contact_query.h"
#include "contacts/contact_save.h"
#include "contacts/custom_fields.h"
#include "contacts/email_lists.h"
#include "contacts/generated_export.h"
#include "contacts/suppression_files.h"
#include "contacts/suppressions.h"
#include "core/app_state.h"

namespace quill::contacts {

// Each name is a plain string that the compiler cannot check against its callers, so renaming a
// command here means changing whoever asks for it by name.
void register_commands(commands::CommandTable& table) {
    table.add("list_contacts", [](const core::AppState& state, const records::ContactQuery& query) {
        return list_contacts(state, query);
    });
    table.add("count_contacts", [](const core::AppState& state) { return count_contacts(state); });
    table.add("save_contact", [](const core::AppState& state, const records::SaveContactInput& input) {
        return save_contact(state, input);
    });
    table.add("bulk_update_contacts", [](const core::AppState& state, const records::BulkUpdateContactsInput& input) {
        return bulk_update_contacts(state, input);
    });
    table.add("delete_contacts", [](const core::AppState& state, const std::vector<std::int64_t>& contact_ids) {
        return delete_contacts(state, contact_ids);
    });
    table.add("set_contacts_archived", [](const core::AppState& state, const records::SetContactsArchivedInput& input) {
        return set_contacts_archived(state, input);
    });
    // Takes the same input record as import_contacts below, so one request can be previewed and
    // then imported unchanged. The preview saves nothing.
    table.add("preview_contact_import", [](const core::AppState& state, const records::ImportContactsInput& input) {
        return preview_contact_import(state, input);
    });
    // Calls the two-argument form, which supplies the address verifier itself; the form with a
    // verifier parameter is not reachable through the table.
    table.add("import_contacts", [](const core::AppState& state, const records::ImportContactsInput& input) {
        return import_contacts(state, input);
    });
    table.add("list_email_lists", [](const core::AppState& state) { return list_email_lists(state); });
    table.add("create_email_list", [](const core::AppState& state, const records::CreateEmailListInput& input) {
        return create_email_list(state, input);
    });
    table.add("move_contacts_to_list", [](const core::AppState& state, const records::MoveContactsToListInput& input) {
        return move_contacts_to_list(state, input);
    });
    // An absent flag counts as false, so archived definitions are listed only when the caller asks
    // for them.
    table.add("list_contact_custom_fields", [](const core::AppState& state, std::optional<bool> include_archived) {
        return list_contact_custom_fields(state, include_archived.value_or(false));
    });
    table.add("save_contact_custom_field",
              [](const core::AppState& state, const records::SaveContactCustomFieldInput& input) {
                  return save_contact_custom_field(state, input);
              });
    // There is no return here, so the lambda's result is void and the command has no value to
    // answer with. Keep the order of id and archived: an integer and a bool convert to each other
    // silently, so swapped arguments would still compile.
    table.add("set_contact_custom_field_archived", [](const core::AppState& state, std::int64_t id, bool archived) {
        set_contact_custom_field_archived(state, id, archived);
    });
    table.add("delete_contact_custom_field",
              [](const core::AppState& state, std::int64_t id) { delete_contact_custom_field(state, id); });
    table.add("list_suppressions", [](const core::AppState& state) { return list_suppressions_json(state); });
    table.add("add_suppression", [](const core::AppState& state, const records::SuppressionInput& input) {
        return add_suppression(state, input);
    });
    table.add("bulk_add_suppressions", [](const core::AppState& state, const records::BulkSuppressionInput& input) {
        return bulk_add_suppressions(state, input);
    });
    // The one entry without the application state: generating works from the input alone. Putting
    // the addresses on a list is the separate command below, which does take the state.
    table.add("generate_random_emails",
              [](const records::GenerateRandomEmailsInput& input) { return generate_random_emails(input); });
    table.add("move_generated_emails_to_list",
              [](const core::AppState& state, const records::MoveGeneratedEmailsInput& input) {
                  return move_generated_emails_to_list(state, input);
              });
    table.add("import_suppressions", [](const core::AppState& state, const records::ImportSuppressionsInput& input) {
        return import_suppressions(state, input);
    });
    table.add("export_suppressions", [](const core::AppState& state, const std::optional<std::string>& output_path) {
        return export_suppressions(state, output_path);
    });
    // All three arguments after the state may be absent: no list means the contacts of all lists,
    // and no format means CSV.
    table.add("export_contacts",
              [](const core::AppState& state, std::optional<std::int64_t> list_id,
                 const std::optional<std::string>& format, const std::optional<std::string>& output_path) {
                  return export_contacts(state, list_id, format, output_path);
              });
    // Unlike in export_contacts, the format is required here; there is no default to fall back on.
    table.add("export_contact_template", [](const core::AppState& state, const std::string& format,
                                            const std::optional<std::string>& output_path) {
        return export_contact_template(state, format, output_path);
    });
    table.add("export_generated_emails",
              [](const core::AppState& state, const records::ExportGeneratedEmailsInput& input) {
                  return export_generated_emails(state, input);
              });
    table.add("delete_suppression", [](const core::AppState& state, std::int64_t suppression_id) {
        delete_suppression(state, suppression_id);
    });
}

} // namespace quill::contacts
