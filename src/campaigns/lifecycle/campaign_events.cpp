/*
 * Appends one row to campaign_events for each call; the overload without a delivery packs its
 * arguments into a CampaignEvent and passes it on.
 */
#include "campaigns/lifecycle/campaign_events.h"

namespace quill::lifecycle {

void record_campaign_event(storage::Connection& db, const CampaignEvent& event) {
    db.prepare("INSERT INTO campaign_events (campaign_id, delivery_id, event_type, detail, created_at) "
               "VALUES (?1, ?2, ?3, ?4, COALESCE(?5, CURRENT_TIMESTAMP))")
        .bind_all(event.campaign_id, event.delivery_id, event.type, event.detail, event.created_at)
        .run();
}

void record_campaign_event(storage::Connection& db, std::int64_t campaign_id, std::string_view type,
                           std::string_view detail, const std::optional<std::string>& at) {
    // The initializer is positional, so its order must follow the fields of CampaignEvent.
    record_campaign_event(db, CampaignEvent{campaign_id, type, detail, std::nullopt, at});
}

} // namespace quill::lifecycle
