#include "accounts/commands.h"

#include "accounts/email_verification.h"
#include "accounts/sender_domains.h"
#include "accounts/smtp_accounts.h"
#include "commands/command_table.h"
#include "commands/json_writer.h"
#include "core/app_state.h"

namespace quill::accounts {

using commands::Arg;
using commands::Invocation;
using commands::Mode;

void register_commands(commands::CommandTable& table) {
    // The address checker of the verification tools: the one caller that accepts the display form.
    table.add({"verify_email", Mode::task, {{"email", Arg::text}}, [](const Invocation& call) {
                   const auto email = call.get<std::string>("email");
                   return commands::to_json_text(verify_email_address(email, AddressForm::display_form_accepted));
               }});

    table.add({"list_smtp_accounts", Mode::wrapper, {}, [](const Invocation& call) {
                   return commands::to_json_text(list_smtp_accounts(call.state<core::AppState>()));
               }});

    table.add({"add_sender_domain", Mode::wrapper, {{"domain", Arg::text}}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   const auto domain = call.get<std::string>("domain");
                   return commands::to_json_text(add_sender_domain(state, domain));
               }});
    table.add({"list_sender_domains", Mode::wrapper, {}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   return commands::to_json_text(list_sender_domains(state));
               }});
    table.add({"check_sender_domain", Mode::task, {{"domainId", Arg::integer}}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   const auto id = call.get<std::int64_t>("domainId");
                   return commands::to_json_text(check_sender_domain(state, id));
               }});
    table.add({"delete_sender_domain", Mode::wrapper, {{"domainId", Arg::integer}}, [](const Invocation& call) {
                   auto& state = call.state<core::AppState>();
                   const auto id = call.get<std::int64_t>("domainId");
                   delete_sender_domain(state, id);
                   return commands::kNullReply;
               }});
}

}  // namespace quill::accounts
