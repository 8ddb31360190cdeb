// Handing a reviewed campaign to delivery: the capacity check before a start, the start (also the resume of a
// paused campaign) and the schedule. Both start and schedule fill the delivery queue and change the status in one
// transaction; a start then launches the campaign's sending task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "records/campaigns_args.h"
#include "records/campaigns_results.h"
#include "storage/sqlite.h"

namespace quill::campaigns {

enum class QueueTarget { running, scheduled };

// Checks that the campaign may be queued (not completed or cancelled, reviewed, one usable sending account), adds
// its missing delivery rows, and sets the target status with its 'started' or 'scheduled' event; all or nothing.
// `scheduled_at` is the UTC schedule text (none clears a pending schedule). Answers the pending deliveries; 0 when
// a paused campaign being started had nothing left to send or retry and was completed (or scheduled for its next
// run) instead. Throws commands::UserError.
std::int64_t queue_campaign(const core::AppState& state, std::int64_t campaign_id, QueueTarget target,
                            const std::optional<std::string>& scheduled_at, bool ignore_smtp_daily_limit);

// The campaign's deliveries still 'pending'. Throws storage::SqliteError.
std::int64_t count_pending_deliveries(storage::Connection& db, std::int64_t campaign_id);

// What the campaign's usable accounts can still send today: per account the smaller of what its campaign limit
// and what its daily limit leave, never below 0. Throws storage::SqliteError.
std::int64_t remaining_daily_capacity(storage::Connection& db, std::int64_t campaign_id);

// The start check with its warning sentence: the over-capacity warning when the recipients exceed the capacity,
// else the paused or the plain all-clear sentence.
records::CampaignStartCheck make_campaign_start_check(std::int64_t recipient_count,
                                                      std::int64_t remaining_daily_capacity, bool campaign_paused);

// Reads only; refuses no status.
records::CampaignStartCheck check_campaign_start(const core::AppState& state, std::int64_t campaign_id);
records::Campaign start_campaign(const core::AppState& state, const records::StartCampaignInput& input);
records::Campaign schedule_campaign(const core::AppState& state, const records::ScheduleCampaignInput& input);

} // namespace quill::campaigns
