#include "delivery/campaign_worker.h"

#include <mutex>
#include <string>

#include "commands/errors.h"
#include "core/tray_status.h"
#include "delivery/campaign_tasks.h"
#include "delivery/worker_registry.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::delivery {

namespace {

// A task's whole life after it was registered: the loop, then the end steps. An ending task that finds its
// campaign running again (started while it was on its way out) carries on, since that start spawned nothing. So
// does a task whose wait holds a delivery's outcome still to be written, even when its campaign stopped running:
// that delivery would otherwise stay 'sending' until the next start of the program. Only the program's exit
// drops such an outcome, and the start-up recovery then queues that delivery again.
void run_registered_task(const core::AppState& state, std::int64_t campaign_id, std::stop_token stop) {
    const auto& body = state.campaign_tasks->body();
    for (;;) {
        if (body) {
            try {
                body(state, campaign_id, stop);
            } catch (...) {
                // The loop handles its own failures; nothing may keep the task from leaving the registry.
            }
        }
        // Only this task holds or writes its campaign's outcome, so it cannot change before the task leaves.
        const bool holds_outcome = state.running_campaigns->holds_outcome(campaign_id);
        const bool left = state.running_campaigns->leave_unless_running(campaign_id, [&] {
            return body && !stop.stop_requested() && (holds_outcome || campaign_is_running(state, campaign_id));
        });
        if (left) break;
    }
    set_tray_sending_state(state, false);
}

} // namespace

void start_campaign_worker(const core::AppState& state, std::int64_t campaign_id) {
    if (!state.running_campaigns || !state.campaign_tasks) throw commands::UserError(std::string(kRegistryUnavailable));
    bool inserted = false;
    try {
        inserted = state.running_campaigns->insert(campaign_id);
    } catch (const std::exception&) {
        throw commands::UserError(std::string(kRegistryUnavailable));
    }
    if (!inserted) return;
    set_tray_sending_state(state, true);
    try {
        state.campaign_tasks->spawn([copy = core::clone_app_state(state), campaign_id](std::stop_token stop) {
            run_registered_task(copy, campaign_id, stop);
        });
    } catch (const std::exception& e) {
        // A campaign left registered without a task could never be started again.
        state.running_campaigns->leave_unless_running(campaign_id, nullptr);
        set_tray_sending_state(state, false);
        throw commands::UserError(std::string("Unable to start the campaign's sending task: ") + e.what());
    }
}

void set_tray_sending_state(const core::AppState& state, bool starting) {
    if (!state.sending_campaign_count) return;
    auto& count = *state.sending_campaign_count;
    if (starting) {
        count.fetch_add(1);
    } else {
        std::int64_t current = count.load();
        while (!count.compare_exchange_weak(current, current > 0 ? current - 1 : 0)) {
        }
    }
    if (!state.tray) return;
    // The tray shows the count as it is once this caller holds the lock, never a value computed earlier: so
    // when starts and ends overlap the last update still matches the final count.
    static std::mutex tray_order;
    std::lock_guard lock(tray_order);
    try {
        state.tray->show_sending_count(count.load());
    } catch (...) {
        // The tray's own failures never reach delivery.
    }
}

bool campaign_is_running(const core::AppState& state, std::int64_t campaign_id) {
    try {
        auto db = storage::open_database(state.database_path);
        auto query = db.prepare("SELECT status FROM campaigns WHERE id = ?1");
        query.bind(1, campaign_id);
        const storage::Row row(query);
        return query.step() && row.get<std::string>("status") == "running";
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quill::delivery
