/*
 * Binds command names to the functions of the campaign and content-library modules. Each entry is
 * a thin lambda that receives the application state and the command's typed arguments, and
 * forwards them without checks of its own; validation and errors belong to the called function.
 * The one-argument overload supplies the real SMTP transport and delegates to the other, which
 * fills the table. The transport is the only object the entries hold on to, and only the test send
 * uses it.
 */
#include "campaigns/commands.h"

#include "campaigns/campaign_reader.h"
#include "campaigns/campaign_report.h"
#include "campaigns/campaign_save.h"
#include "campaigns/campaign_start.h"
#include "campaigns/campaign_state.h"
#include "campaigns/content_library.h"
#include "campaigns/test_send.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "mail/mailer.h"

namespace quill::campaigns {

using core::AppState;

// Creates a single transport for the table, so all test sends registered here share it.
void register_commands(commands::CommandTable& table) {
    register_commands(table, std::make_shared<mail::SmtpTransport>());
}

// A command added here is reachable through both overloads. The names are plain strings that
// callers must match exactly, so renaming a C++ function leaves the command unchanged, while
// editing a string changes it for its callers.
void register_commands(commands::CommandTable& table, std::shared_ptr<mail::Transport> transport) {
    table.add("list_campaigns", [](const AppState& state) { return list_campaigns(state); });
    table.add("save_campaign", [](const AppState& state, const records::SaveCampaignInput& input) {
        return save_campaign(state, input);
    });
    // The shared pointer is captured by value, so the transport lives as long as the table keeps
    // this handler, even after the registering caller has let go of its own copy. Capturing by
    // reference would dangle once this function returns.
    table.add("test_send_campaign", [transport](const AppState& state, const records::TestSendInput& input) {
        return test_send_campaign(state, input, *transport);
    });
    // Answers a forecast and starts nothing: it compares recipients with today's capacity, and
    // going ahead is left to the separate start command.
    table.add("check_campaign_start",
              [](const AppState& state, std::int64_t id) { return check_campaign_start(state, id); });
    table.add("start_campaign", [](const AppState& state, const records::StartCampaignInput& input) {
        return start_campaign(state, input);
    });
    table.add("schedule_campaign", [](const AppState& state, const records::ScheduleCampaignInput& input) {
        return schedule_campaign(state, input);
    });
    table.add("review_campaign", [](const AppState& state, std::int64_t id) { return review_campaign(state, id); });
    table.add("set_campaign_recipient_filters",
              [](const AppState& state, const records::SetCampaignRecipientFiltersInput& input) {
                  return set_campaign_recipient_filters(state, input);
              });
    table.add("set_campaign_repeat", [](const AppState& state, const records::SetCampaignRepeatInput& input) {
        return set_campaign_repeat(state, input);
    });
    table.add("pause_campaign", [](const AppState& state, std::int64_t id) { return pause_campaign(state, id); });
    table.add("cancel_campaign", [](const AppState& state, std::int64_t id) { return cancel_campaign(state, id); });
    table.add("reuse_campaign", [](const AppState& state, std::int64_t id) { return reuse_campaign(state, id); });
    // The braces without a return make this a command with no result, as the campaign is gone; the
    // other state-changing campaign commands around it answer the updated record.
    table.add("delete_campaign", [](const AppState& state, std::int64_t id) { delete_campaign(state, id); });
    table.add("get_campaign_report",
              [](const AppState& state, std::int64_t id) { return get_campaign_report(state, id); });
    // The path is optional here and passed on as given, so the export function decides what an
    // absent one means.
    table.add("export_campaign_report",
              [](const AppState& state, std::int64_t id, const std::optional<std::string>& output_path) {
                  return export_campaign_report(state, id, output_path);
              });

    // From here on the commands serve the content library. Signatures, templates and presets each
    // get a list, a save and a delete, and none of them needs the transport.
    table.add("list_signatures", [](const AppState& state) { return list_signatures(state); });
    table.add("save_signature", [](const AppState& state, const records::SaveSignatureInput& input) {
        return save_signature(state, input);
    });
    table.add("delete_signature", [](const AppState& state, std::int64_t id) { delete_signature(state, id); });

    table.add("list_html_templates", [](const AppState& state) { return list_html_templates(state); });
    table.add("save_html_template", [](const AppState& state, const records::SaveHtmlTemplateInput& input) {
        return save_html_template(state, input);
    });
    table.add("delete_html_template", [](const AppState& state, std::int64_t id) { delete_html_template(state, id); });
    // Unlike the report export, this one requires a path; its lambda takes a plain string, not an
    // optional.
    table.add("export_html_template", [](const AppState& state, std::int64_t id, const std::string& output_path) {
        return export_html_template(state, id, output_path);
    });

    table.add("list_spintax_presets", [](const AppState& state) { return list_spintax_presets(state); });
    table.add("save_spintax_preset", [](const AppState& state, const records::SaveSpintaxPresetInput& input) {
        return save_spintax_preset(state, input);
    });
    table.add("delete_spintax_preset",
              [](const AppState& state, std::int64_t id) { delete_spintax_preset(state, id); });
}

} // namespace quill::campaigns
