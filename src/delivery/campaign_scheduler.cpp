#include "delivery/campaign_scheduler.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "campaigns/lifecycle/transitions.h"
#include "contacts/follow_ups.h"
#include "delivery/campaign_notices.h"
#include "delivery/campaign_worker.h"
#include "delivery/inbox_monitor.h"
#include "storage/database.h"

namespace quill::delivery {

namespace {

// Oldest schedule first; the id orders campaigns scheduled for the same second. A failed read is nothing due.
std::vector<std::int64_t> due_campaigns(storage::Connection& db, const std::string& now) {
    std::vector<std::int64_t> ids;
    try {
        auto query = db.prepare("SELECT id FROM campaigns WHERE status = 'scheduled' AND scheduled_at IS NOT NULL "
                                "AND scheduled_at <= ?1 ORDER BY scheduled_at, id");
        query.bind(1, now);
        while (query.step())
            ids.push_back(query.column<std::int64_t>(0));
    } catch (const std::exception&) {
        ids.clear();
    }
    return ids;
}

// A run has completed and the campaign repeats; a failed read starts it as a first run.
bool is_repeat_run(storage::Connection& db, std::int64_t campaign_id) {
    try {
        auto query =
            db.prepare("SELECT repeat_after_seconds > 0 AND completed_at IS NOT NULL FROM campaigns WHERE id = ?1");
        query.bind(1, campaign_id);
        return query.step() && query.column<std::int64_t>(0) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The start's transaction; false when it was rolled back.
bool switch_to_running(storage::Connection& db, std::int64_t campaign_id, const SchedulerSteps& steps) {
    const bool repeat = is_repeat_run(db, campaign_id);
    try {
        storage::Transaction tx(db);
        if (repeat) lifecycle::rebuild_repeat_queue(db, campaign_id);
        // The status guard lets a pause, cancel, delete or re-schedule since the due read win; the rollback then
        // also keeps the previous run's deliveries.
        if (!lifecycle::start_scheduled_run(db, campaign_id, core::timestamp_text(steps.clock.now()))) return false;
        tx.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

SchedulerSteps default_scheduler_steps() {
    SchedulerSteps steps;
    // The scheduler's own thread runs the periodic pass; its failure shows in the next "Sync now".
    steps.contact_sync = [](const std::filesystem::path& database) {
        (void)contacts::run_contact_sync_reporting(database);
    };
    return steps;
}

bool start_scheduled_campaign(const core::AppState& state, storage::Connection& db, std::int64_t campaign_id,
                              const SchedulerSteps& steps) {
    if (!switch_to_running(db, campaign_id, steps)) return false;
    try {
        start_campaign_worker(state, campaign_id);
    } catch (const std::exception&) {
        // The campaign stays running without a task until the next program start pauses it.
    }
    notify_campaign_started(state, campaign_id);
    return true;
}

void run_campaign_scheduler_pass(const core::AppState& state, const SchedulerSteps& steps) {
    try {
        auto db = storage::open_database(state.database_path);
        for (const std::int64_t id : due_campaigns(db, core::timestamp_text(steps.clock.now())))
            start_scheduled_campaign(state, db, id, steps);
    } catch (const std::exception&) {
        // Retried at the next pass.
    }
    if (!steps.contact_sync) return;
    try {
        steps.contact_sync(state.database_path);
    } catch (...) {
    }
}

void run_campaign_scheduler(const core::AppState& state, std::stop_token stop, const StopSleeper& sleep,
                            const SchedulerSteps& steps) {
    while (!stop.stop_requested()) {
        run_campaign_scheduler_pass(state, steps);
        if (!sleep(kSchedulerPeriod, stop)) break;
    }
}

CampaignScheduler::CampaignScheduler(core::AppState state, SchedulerSteps steps)
    : thread_([state = std::move(state), steps = std::move(steps)](std::stop_token stop) {
          run_campaign_scheduler(state, stop, sleep_unless_stopped, steps);
      }) {}

CampaignScheduler::~CampaignScheduler() {
    stop();
}

void CampaignScheduler::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

} // namespace quill::delivery
