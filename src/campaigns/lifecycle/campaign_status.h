// The statuses a campaign row moves through, with the text each is stored as.
#pragma once

#include <optional>
#include <string_view>

namespace quill::lifecycle {

enum class CampaignStatus { draft, reviewed, scheduled, running, paused, completed, cancelled };

// "draft", "reviewed", ...: the stored text.
std::string_view status_text(CampaignStatus status);

// None for a text that is no status.
std::optional<CampaignStatus> parse_campaign_status(std::string_view text);

} // namespace quill::lifecycle
