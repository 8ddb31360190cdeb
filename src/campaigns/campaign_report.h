// The read side of a campaign's delivery history: the campaign, every delivery, its event log and the STOP replies
// attributed to it; and that report written as an XLSX workbook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "records/campaigns_results.h"

namespace quill::campaigns {

// Reads only; failures throw commands::UserError with the sentence of the step that failed.
records::CampaignReport get_campaign_report(const core::AppState& state, std::int64_t campaign_id);

// Writes the report's deliveries and unsubscribes to an XLSX workbook at the chosen path (or a time-stamped file
// in the exports folder) and answers the path written.
std::string export_campaign_report(const core::AppState& state, std::int64_t campaign_id,
                                   const std::optional<std::string>& output_path);

} // namespace quill::campaigns
