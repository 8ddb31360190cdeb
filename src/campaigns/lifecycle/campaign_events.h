// The campaign's history: the one writer of campaign_events rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::lifecycle {

struct CampaignEvent {
    std::int64_t campaign_id = 0;
    std::string_view type;
    std::string_view detail;
    // The delivery the event concerns, if any.
    std::optional<std::int64_t> delivery_id;
    // A UTC time text; none stamps the row with the database's current time.
    std::optional<std::string> created_at;
};

// Throws storage::SqliteError.
void record_campaign_event(storage::Connection& db, const CampaignEvent& event);

// The same without a delivery; `at` as in CampaignEvent::created_at.
void record_campaign_event(storage::Connection& db, std::int64_t campaign_id, std::string_view type,
                           std::string_view detail, const std::optional<std::string>& at = std::nullopt);

} // namespace quill::lifecycle
