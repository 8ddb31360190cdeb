// The campaign report written as a workbook beside its destination and renamed into place.
#include <system_error>

#include "campaigns/campaign_report.h"
#include "campaigns/report_workbook.h"
#include "commands/errors.h"
#include "core/export_paths.h"
#include "core/file_output.h"

namespace quill::campaigns {

namespace {

// Built on every export, even when the caller gave a path: resolve_export_path receives it as the
// suggested name. The campaign name is sanitized before it joins the rest of the file name.
std::string default_report_name(const records::Campaign& campaign, std::chrono::system_clock::time_point now) {
    return core::sanitize_export_name(campaign.name) + "-" + core::export_time_stamp(now) + "-report.xlsx";
}

} // namespace

std::string export_campaign_report(const core::AppState& state, std::int64_t campaign_id,
                                   const std::optional<std::string>& output_path) {
    // Read first because the default name needs the campaign's name; a failed read throws before
    // any destination is resolved.
    const auto report = get_campaign_report(state, campaign_id);
    const auto destination =
        core::resolve_export_path(state, output_path, default_report_name(report.campaign, state.now()), "xlsx");
    try {
        core::PendingFile file(destination.path, destination.reserved);
        write_report_workbook(report, file.path());
        // Reached only after the whole workbook was written: an exception from
        // write_report_workbook skips the rename into place.
        file.commit();
    } catch (const std::system_error& e) {
        throw commands::UserError("Unable to save the Excel report: " + e.code().message());
    }
    return destination.path.string();
}

} // namespace quill::campaigns
