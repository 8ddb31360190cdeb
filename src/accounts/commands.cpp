#include "accounts/commands.h"

#include "accounts/email_verification.h"
#include "accounts/sender_domains.h"
#include "accounts/smtp_accounts.h"
#include "commands/command_table.h"
#include "core/app_state.h"

namespace quill::accounts {

void register_commands(commands::CommandTable& table) {
    // The address checker of the verification tools: the one caller that accepts the display form.
    table.add("verify_email", [](const std::string& email) {
        return verify_email_address(email, mail::AddressForm::display_form_accepted);
    });
    table.add("list_smtp_accounts", [](const core::AppState& state) { return list_smtp_accounts(state); });
    table.add("add_sender_domain",
              [](const core::AppState& state, const std::string& domain) { return add_sender_domain(state, domain); });
    table.add("list_sender_domains", [](const core::AppState& state) { return list_sender_domains(state); });
    table.add("check_sender_domain", [](const core::AppState& state, std::int64_t domain_id) {
        return check_sender_domain(state, domain_id);
    });
    table.add("delete_sender_domain",
              [](const core::AppState& state, std::int64_t domain_id) { delete_sender_domain(state, domain_id); });
}

} // namespace quill::accounts
