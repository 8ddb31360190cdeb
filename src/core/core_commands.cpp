#include "core/core_commands.h"

#include "commands/json_writer.h"
#include "core/agreement.h"
#include "core/dashboard.h"
#include "core/update_check.h"

namespace quill::core {

using commands::Arg;
using commands::Invocation;
using commands::Mode;

void register_commands(commands::CommandTable &table) {
    register_commands(table, std::make_shared<SystemUrlOpener>());
}

void register_commands(commands::CommandTable &table, std::shared_ptr<UrlOpener> opener) {
    table.add({"get_agreement_status", Mode::dispatcher, {{"version", Arg::text}}, [](const Invocation &call) {
                   const auto &state = call.state<AppState>();
                   return commands::to_json_text(get_agreement_status(state, call.get<std::string>("version")));
               }});
    table.add({"accept_agreement", Mode::dispatcher, {{"version", Arg::text}}, [](const Invocation &call) {
                   const auto &state = call.state<AppState>();
                   return commands::to_json_text(accept_agreement(state, call.get<std::string>("version")));
               }});
    table.add({"open_external_url", Mode::dispatcher, {{"url", Arg::text}}, [opener](const Invocation &call) {
                   open_external_url(call.get<std::string>("url"), *opener);
                   return commands::kNullReply;
               }});
    table.add({"dashboard_summary", Mode::wrapper, {}, [](const Invocation &call) {
                   return commands::to_json_text(dashboard_summary(call.state<AppState>()));
               }});
    table.add({"check_for_updates", Mode::task, {}, [](const Invocation &) {
                   return commands::to_json_text(check_for_updates());
               }});
}

} // namespace quill::core
