/*
 * Binds command names to the core functions through small lambdas whose parameters state what each
 * command takes. The shorter overload only supplies the system's link opener and passes on to the
 * other, so both register the same names.
 */
#include "core/core_commands.h"

#include "core/agreement.h"
#include "core/app_state.h"
#include "core/dashboard.h"
#include "core/export_paths.h"
#include "core/update_check.h"

namespace quill::core {

void register_commands(commands::CommandTable& table) {
    register_commands(table, std::make_shared<SystemUrlOpener>());
}

void register_commands(commands::CommandTable& table, std::shared_ptr<UrlOpener> opener) {
    table.add("get_agreement_status",
              [](const AppState& state, const std::string& version) { return get_agreement_status(state, version); });
    table.add("accept_agreement",
              [](const AppState& state, const std::string& version) { return accept_agreement(state, version); });
    // Captured by value: the stored lambda shares ownership, so the opener lives as long as the
    // command does.
    table.add("open_external_url", [opener](const std::string& url) { open_external_url(url, *opener); });
    table.add("dashboard_summary", [](const AppState& state) { return dashboard_summary(state); });
    table.add("check_for_updates", [] { return check_for_updates(); });
    table.add("suggest_export_path", [](const AppState& state, const std::string& file_name) {
        return suggest_export_path(state, file_name);
    });
}

} // namespace quill::core
