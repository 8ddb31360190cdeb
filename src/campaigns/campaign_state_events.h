// The campaign's event log as the lifecycle commands write it: no delivery, the time by default.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::campaigns {

// Throws storage::SqliteError.
inline void record_campaign_event(storage::Connection& db, std::int64_t campaign_id, std::string_view type,
                                  std::string_view detail) {
    db.prepare("INSERT INTO campaign_events (campaign_id, event_type, detail) VALUES (?1, ?2, ?3)")
        .bind_all(campaign_id, type, detail)
        .run();
}

} // namespace quill::campaigns
