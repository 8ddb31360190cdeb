#include "accounts/commands.h"

#include "accounts/email_verification.h"
#include "commands/command_table.h"
#include "commands/json_writer.h"

namespace quill::accounts {

using commands::Arg;
using commands::Invocation;
using commands::Mode;

void register_commands(commands::CommandTable &table) {
    // The address checker of the verification tools: the one caller that accepts the display form.
    table.add({"verify_email", Mode::task, {{"email", Arg::text}}, [](const Invocation &call) {
                   const auto email = call.get<std::string>("email");
                   return commands::to_json_text(verify_email_address(email, AddressForm::display_form_accepted));
               }});
}

} // namespace quill::accounts
