/*
 * Translates between CampaignStatus and its stored text through one table, searched in either
 * direction, so the two functions cannot disagree.
 */
#include "campaigns/lifecycle/campaign_status.h"

#include <array>
#include <utility>

namespace quill::lifecycle {

namespace {

// A new status needs a row here and a larger array size; without the row status_text answers draft
// for it.
constexpr std::array<std::pair<CampaignStatus, std::string_view>, 7> kTexts{{
    {CampaignStatus::draft, "draft"},
    {CampaignStatus::reviewed, "reviewed"},
    {CampaignStatus::scheduled, "scheduled"},
    {CampaignStatus::running, "running"},
    {CampaignStatus::paused, "paused"},
    {CampaignStatus::completed, "completed"},
    {CampaignStatus::cancelled, "cancelled"},
}};

} // namespace

std::string_view status_text(CampaignStatus status) {
    for (const auto& [value, text] : kTexts)
        if (value == status) return text;
    return "draft";
}

std::optional<CampaignStatus> parse_campaign_status(std::string_view text) {
    for (const auto& [value, stored] : kTexts)
        if (stored == text) return value;
    return std::nullopt;
}

} // namespace quill::lifecycle
