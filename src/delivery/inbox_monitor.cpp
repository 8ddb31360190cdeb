#include "delivery/inbox_monitor.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "commands/errors.h"
#include "core/notifier.h"
#include "inbox/mail_notices.h"
#include "inbox/sync_command_hooks.h"
#include "storage/database.h"

namespace quill::delivery {

namespace {

constexpr const char* kAttentionTitle = "Quillstone auto reply needs attention";
constexpr const char* kAttentionBody = " message(s) could not be processed. Open Auto Reply History for details.";

std::optional<inbox::ImapSyncOutcome> synchronise(const core::AppState& state, const InboxMonitorSteps& steps) {
    try {
        if (steps.synchronise) return steps.synchronise(state.database_path);
        return inbox::run_imap_sync(state.database_path, std::nullopt);
    } catch (...) {
        // Failures of single accounts are counted inside the pass; this one ended the whole pass.
        return std::nullopt;
    }
}

// Shown whatever the notification settings say: failed replies need the user's attention.
void notify_attention(const core::AppState& state, std::string body) {
    if (!state.notifier) return;
    try {
        state.notifier->notify({kAttentionTitle, std::move(body)});
    } catch (...) {
    }
}

// Whether a pass-ending sentence is due to be shown: once an hour for each distinct sentence, so that a lasting
// fault (invalid off-hours settings, a locked database) is seen without a notice every pass.
bool attention_due(const std::string& sentence, std::chrono::steady_clock::time_point now) {
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> shown;
    std::lock_guard lock(mutex);
    const auto it = shown.find(sentence);
    if (it != shown.end() && now - it->second < std::chrono::hours(1)) return false;
    shown[sentence] = now;
    return true;
}

// Answers pending mail; a pass that failed as a whole shows its sentence, one with failed messages their count.
void answer_pending_mail(const core::AppState& state, const InboxMonitorSteps& steps, std::stop_token stop) {
    if (!state.auto_replies) return;
    std::string sentence;
    try {
        const std::uint64_t failed =
            state.auto_replies->process_pending_auto_replies(state.database_path, state.launched_at, std::move(stop));
        if (failed > 0) notify_attention(state, std::to_string(failed) + kAttentionBody);
        return;
    } catch (const commands::SentenceError& e) {
        sentence = e.sentence();
    } catch (const std::exception& e) {
        sentence = e.what();
    } catch (...) {
        sentence = "The auto-reply pass stopped unexpectedly.";
    }
    const auto now = steps.now ? steps.now() : std::chrono::steady_clock::now();
    if (attention_due(sentence, now)) notify_attention(state, sentence);
}

} // namespace

bool sleep_unless_stopped(std::chrono::milliseconds period, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Returns at once when stop is requested, so exit never waits for a period to run out.
    (void)wake.wait_for(lock, stop, period, [] { return false; });
    return !stop.stop_requested();
}

bool inbox_work_configured(const std::filesystem::path& database) {
    try {
        auto db = storage::open_database(database);
        auto q = db.prepare("SELECT (EXISTS(SELECT 1 FROM imap_accounts WHERE enabled = 1) "
                            "OR unsubscribe_monitoring_enabled "
                            "OR EXISTS(SELECT 1 FROM auto_reply_account_settings WHERE enabled = 1 AND mode <> 'off')) "
                            "AS configured FROM settings WHERE id = 1");
        return q.step() && q.column<std::int64_t>(0) != 0;
    } catch (const std::exception&) {
        return false; // the settings cannot be read: nothing to do until they can
    }
}

void run_inbox_monitor_pass(const core::AppState& state, const InboxMonitorSteps& steps, std::stop_token stop) {
    if (!inbox_work_configured(state.database_path)) return;
    const auto outcome = synchronise(state, steps);
    if (!outcome) return;
    inbox::show_new_mail_notifications(state, outcome->new_mail);
    inbox::emit_contacts_changed(state);
    answer_pending_mail(state, steps, std::move(stop));
}

void run_inbox_monitor(const core::AppState& state, std::stop_token stop, const MonitorSleeper& sleep,
                       const InboxMonitorSteps& steps) {
    while (!stop.stop_requested()) {
        run_inbox_monitor_pass(state, steps, stop);
        if (!sleep(kInboxMonitorPeriod, stop)) break;
    }
}

InboxMonitor::InboxMonitor(core::AppState state)
    : thread_(
          [state = std::move(state)](std::stop_token stop) { run_inbox_monitor(state, stop, sleep_unless_stopped); }) {}

InboxMonitor::~InboxMonitor() {
    stop();
}

void InboxMonitor::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

} // namespace quill::delivery
