// The campaign report written as a workbook beside its destination and renamed into place.
#include <system_error>

#include "campaigns/campaign_report.h"
#include "campaigns/file_output.h"
#include "campaigns/report_workbook.h"
#include "commands/errors.h"
#include "core/export_paths.h"
#include "core/url.h"

namespace quill::campaigns {

namespace {

std::string default_report_name(const records::Campaign& campaign, std::chrono::system_clock::time_point now) {
    return core::sanitize_export_name(campaign.name) + "-" + core::export_time_stamp(now) + "-report.xlsx";
}

// The empty file that reserved a default name is not left behind by an export that failed.
struct ReservedName {
    std::filesystem::path path;
    bool keep = false;
    ~ReservedName() {
        if (keep || path.empty()) return;
        std::error_code ignored;
        if (std::filesystem::file_size(path, ignored) == 0) std::filesystem::remove(path, ignored);
    }
};

} // namespace

std::string export_campaign_report(const core::AppState& state, std::int64_t campaign_id,
                                   const std::optional<std::string>& output_path) {
    const auto report = get_campaign_report(state, campaign_id);
    const auto destination =
        core::resolve_export_path(state, output_path, default_report_name(report.campaign, state.now()), "xlsx");
    // The same test of "no path" as the destination's own.
    const bool chosen = output_path && !core::trim_unicode_space(*output_path).empty();
    ReservedName reserved{chosen ? std::filesystem::path() : destination};
    try {
        PendingFile file(destination);
        write_report_workbook(report, file.path());
        file.commit();
    } catch (const std::system_error& e) {
        throw commands::UserError("Unable to save the Excel report: " + e.code().message());
    }
    reserved.keep = true;
    return destination.string();
}

} // namespace quill::campaigns
