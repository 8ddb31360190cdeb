/*
 * Registers the commands for SMTP accounts, address checking and sender domains in a command
 * table, each as a lambda that forwards to the function doing the work. The overload that takes
 * services does the registering; the other calls it with the default ones, so a different
 * transport or clock can be put in without touching the commands. The services are held through a
 * shared pointer, because the lambdas still need them after registration has returned.
 */
#include "accounts/commands.h"

#include "accounts/email_verification.h"
#include "accounts/sender_domains.h"
#include "accounts/smtp_account_files.h"
#include "accounts/smtp_accounts.h"
#include "accounts/smtp_tester.h"
#include "accounts/smtp_verification.h"
#include "commands/command_table.h"
#include "core/app_state.h"

namespace quill::accounts {

namespace {

// The pointer arrives by reference, but the lambdas that need it capture a copy, and each copy
// keeps the services alive. Capturing by reference would leave them pointing at a local variable
// of register_commands.
void register_smtp_account_commands(commands::CommandTable& table, const std::shared_ptr<AccountServices>& services) {
    using records::BeginSmtpVerificationInput;
    using records::BulkUpdateSmtpAccountsInput;
    using records::ConfirmSmtpVerificationInput;
    using records::UpdateSmtpAccountMetadataInput;
    table.add("list_smtp_accounts", [](const core::AppState& state) { return list_smtp_accounts(state); });
    table.add("begin_smtp_verification", [services](const core::AppState& state, const BeginSmtpVerificationInput& in) {
        return begin_smtp_verification(state, in, *services);
    });
    table.add("confirm_smtp_verification",
              [services](const core::AppState& state, const ConfirmSmtpVerificationInput& in) {
                  return confirm_smtp_verification(state, in, *services);
              });
    table.add("update_smtp_account_metadata",
              [](const core::AppState& state, const UpdateSmtpAccountMetadataInput& in) {
                  return update_smtp_account_metadata(state, in);
              });
    table.add("bulk_update_smtp_accounts", [](const core::AppState& state, const BulkUpdateSmtpAccountsInput& in) {
        return bulk_update_smtp_accounts(state, in);
    });
    // The delete commands return nothing, so success is just the absence of an exception.
    table.add("delete_smtp_account",
              [](const core::AppState& state, std::int64_t account_id) { delete_smtp_account(state, account_id); });
    table.add("delete_smtp_accounts", [](const core::AppState& state, const std::vector<std::int64_t>& account_ids) {
        delete_smtp_accounts(state, account_ids);
    });
    table.add("import_smtp_accounts", [](const core::AppState& state, const records::ImportSmtpInput& in) {
        return import_smtp_accounts(state, in);
    });
    // A missing path is passed on as an empty optional; export_smtp_accounts decides what that
    // means.
    table.add("export_smtp_accounts", [](const core::AppState& state, const std::optional<std::string>& output_path) {
        return export_smtp_accounts(state, output_path);
    });
    // Takes no AppState: the credentials come from the input, and just the transport is handed on,
    // not the clock.
    table.add("test_smtp_credentials", [services](const records::TestSmtpCredentialsInput& in) {
        return test_smtp_credentials(in, *services->transport);
    });
}

} // namespace

void register_commands(commands::CommandTable& table) {
    register_commands(table, default_account_services());
}

void register_commands(commands::CommandTable& table, AccountServices services) {
    // One object serves all the lambdas that capture it, so they use the same transport and clock.
    const auto shared = std::make_shared<AccountServices>(std::move(services));
    // The address checker of the verification tools: the one caller that accepts the display form.
    table.add("verify_email", [](const std::string& email) {
        return verify_email_address(email, mail::AddressForm::display_form_accepted);
    });
    register_smtp_account_commands(table, shared);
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
