// The named moves of a campaign's life: each writes the status, the times that go with it and its campaign_events
// row, and answers whether it changed the campaign. Commands check their preconditions first and call these
// inside their own transaction where they hold one; the delivery engine calls them with its clock's time.
// A failing step throws commands::UserError with its "Unable to ...: " sentence and the database's cause, unless
// said otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "campaigns/lifecycle/campaign_status.h"
#include "storage/sqlite.h"

namespace quill::lifecycle {

inline constexpr std::string_view kScheduleStartedDetail = "Scheduled campaign started automatically.";
inline constexpr std::string_view kLimitReachedDetail =
    "All selected SMTP account limits are exhausted. The campaign was paused.";
inline constexpr std::string_view kCompletedDetail = "All queued recipients were processed.";
inline constexpr std::string_view kRepeatScheduledDetail =
    "All queued recipients were processed. The next campaign run was scheduled.";

// The stored status. Throws storage::SqliteError (storage::no_row() for a missing campaign).
std::string read_campaign_status(storage::Connection& db, std::int64_t campaign_id);

// The user's start or resume: 'running' with a 'started' event; the first start time survives every resume.
void start_run(storage::Connection& db, std::int64_t campaign_id, const std::optional<std::string>& scheduled_at,
               bool ignore_smtp_daily_limit);
// The user's schedule: 'scheduled' for the UTC time text, with a 'scheduled' event.
void schedule_run(storage::Connection& db, std::int64_t campaign_id, const std::optional<std::string>& scheduled_at,
                  bool ignore_smtp_daily_limit);

// The scheduler's start of a campaign still 'scheduled' at `now`; false when a pause, cancel, delete or
// re-schedule came first. A failing event leaves the start without its entry. Throws storage::SqliteError.
bool start_scheduled_run(storage::Connection& db, std::int64_t campaign_id, std::string_view now);
// A repeat run's queue, built again with the recipient rules as they are now. Throws storage::SqliteError.
void rebuild_repeat_queue(storage::Connection& db, std::int64_t campaign_id);

// Only a running campaign: its 'sending' deliveries go back to 'pending', with a 'paused' event.
bool pause_by_user(storage::Connection& db, std::int64_t campaign_id);
// Only a running campaign, with a 'limit_reached' event.
bool pause_for_limits(storage::Connection& db, std::int64_t campaign_id, std::string_view now);
// Only a running campaign, with a 'worker_error' event carrying the detail. The pause is committed before the
// event, so a failing event leaves the campaign paused without its entry, never running without a task.
bool pause_with_error(storage::Connection& db, std::int64_t campaign_id, std::string_view detail, std::string_view now);

// Any campaign: 'cancelled', its unsent deliveries cancelled, with a 'cancelled' event.
void cancel_run(storage::Connection& db, std::int64_t campaign_id);

// A campaign whose queue is done, while its status is `from` (running, or paused after its last delivery):
// 'completed', or 'scheduled' at `next_run` when it repeats, with its event. False when its status is another
// (then no event).
bool complete_run(storage::Connection& db, std::int64_t campaign_id, std::string_view now,
                  const std::optional<std::string>& next_run, CampaignStatus from = CampaignStatus::running);

// A draft or reviewed campaign approved for its `eligible` recipients: 'reviewed' with a 'reviewed' event. False
// when it was started, saved or test-sent since the checks (then no event).
bool approve_review(storage::Connection& db, std::int64_t campaign_id, std::int64_t eligible);
// A successful test send: a draft or reviewed campaign becomes a tested draft (a campaign queued meanwhile keeps
// its status); the 'test_sent' event is written either way.
void mark_tested(storage::Connection& db, std::int64_t campaign_id, std::string_view detail);
// Back to an untested draft without review or schedule, after its content or recipients changed. Throws
// storage::SqliteError.
void return_to_draft(storage::Connection& db, std::int64_t campaign_id);

} // namespace quill::lifecycle
