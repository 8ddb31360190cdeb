// The campaign report as an XLSX workbook: a "Deliveries" sheet and an "Unsubscribes" sheet.
#pragma once

#include <filesystem>
#include <string>

#include "records/campaigns_results.h"

namespace quill::campaigns {

// The most characters a workbook cell holds; a longer text is cut to fit and ends in an ellipsis.
inline constexpr std::size_t kCellCharacterLimit = 32767;

// `text` cut to at most kCellCharacterLimit characters, the last of them "…" when anything was cut.
std::string fit_cell_text(const std::string& text);

// Writes the workbook to `path`, which must name a file that may be replaced. Throws commands::UserError with
// the sentence of the step that failed.
void write_report_workbook(const records::CampaignReport& report, const std::filesystem::path& path);

} // namespace quill::campaigns
