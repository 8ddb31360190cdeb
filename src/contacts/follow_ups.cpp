#include "contacts/follow_ups.h"

#include <condition_variable>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/errors.h"

namespace quill::contacts {

namespace {

struct StopWords {
    std::string_view category;
    std::string_view response;
};

StopWords words_of(DeliveryStopCause cause) {
    switch (cause) {
    case DeliveryStopCause::contact_deleted:
        return {"contact_deleted", "Contact deleted before delivery"};
    case DeliveryStopCause::contact_archived:
        return {"contact_archived", "Contact archived before delivery"};
    case DeliveryStopCause::unsubscribed:
        return {"unsubscribe", "Contact unsubscribed by replying STOP"};
    case DeliveryStopCause::contact_ineligible:
        break;
    }
    return {"contact_ineligible", "Contact became ineligible before delivery"};
}

std::mutex& pass_guard() {
    static std::mutex guard;
    return guard;
}

ContactSyncPass& installed_pass() {
    static ContactSyncPass pass;
    return pass;
}

ContactSyncPass current_pass() {
    std::lock_guard lock(pass_guard());
    return installed_pass();
}

} // namespace

std::int64_t suppress_pending_deliveries_for_contact(storage::Connection& db, std::int64_t contact_id,
                                                     DeliveryStopCause cause) {
    const auto words = words_of(cause);
    // A message being sent right now is not recalled, and finished rows keep their history.
    db.prepare("UPDATE deliveries SET status = 'suppressed', provider_response = ?2, error_category = ?3, "
               "next_attempt_at = NULL, updated_at = CURRENT_TIMESTAMP "
               "WHERE contact_id = ?1 AND status IN ('pending', 'retrying')")
        .bind_all(contact_id, words.response, words.category)
        .run();
    return db.changes();
}

std::int64_t suppress_pending_deliveries_for_address(storage::Connection& db, std::string_view normalised_address,
                                                     DeliveryStopCause cause) {
    const auto words = words_of(cause);
    db.prepare("UPDATE deliveries SET status = 'suppressed', provider_response = ?2, error_category = ?3, "
               "next_attempt_at = NULL, updated_at = CURRENT_TIMESTAMP "
               "WHERE contact_id IN (SELECT id FROM contacts WHERE lower(trim(email)) = ?1) "
               "AND status IN ('pending', 'retrying')")
        .bind_all(normalised_address, words.response, words.category)
        .run();
    return db.changes();
}

void set_contact_sync_pass(ContactSyncPass pass) {
    // A follow-up pass in flight may still call the pass being replaced.
    wait_for_contact_sync_follow_ups();
    std::lock_guard lock(pass_guard());
    installed_pass() = std::move(pass);
}

std::mutex& contact_sync_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::string> run_contact_sync_reporting(const std::filesystem::path& database) noexcept {
    try {
        if (const auto pass = current_pass()) {
            pass(database);
            return std::nullopt;
        }
        // No exchange is set up in this process yet: the pass still waits for any pass that is running.
        std::lock_guard lock(contact_sync_lock());
        return std::nullopt;
    } catch (const commands::SentenceError& e) {
        return e.sentence();
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Contact Sync stopped unexpectedly.");
    }
}

namespace {

// The passes that follow committed changes run on one thread of their own, so that the command that made a change
// answers without waiting for a pass over every contact. Requests made while a pass runs become one pass after it:
// each pass reads the contacts table whole, so one pass publishes every change made before it began.
class FollowUpPasses {
  public:
    ~FollowUpPasses() { stop(); }

    void request(const std::filesystem::path& database) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        for (const auto& waiting : pending_)
            if (waiting == database) return;
        pending_.push_back(database);
        if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        changed_.notify_all();
    }

    void wait_until_idle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending_.empty() && !running_; });
    }

    // The pass that is running finishes; those not yet begun are left to the next start, whose first pass
    // publishes whatever the contacts table holds.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            pending_.clear();
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

  private:
    void run(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, stop, [&] { return !pending_.empty(); });
            if (stop.stop_requested() || pending_.empty()) return;
            const std::filesystem::path database = pending_.front();
            pending_.erase(pending_.begin());
            running_ = true;
            lock.unlock();
            // The change is committed already; a failed pass must not turn it into a failure.
            (void)run_contact_sync_reporting(database);
            lock.lock();
            running_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::filesystem::path> pending_;
    bool running_ = false;
    bool stopped_ = false;
    std::jthread thread_;
};

FollowUpPasses& follow_up_passes() {
    // The installed pass outlives the thread that calls it: statics end in the reverse order of their making.
    (void)installed_pass();
    static FollowUpPasses passes;
    return passes;
}

} // namespace

void run_contact_sync_quietly(const std::filesystem::path& database) noexcept {
    try {
        follow_up_passes().request(database);
    } catch (...) {
        // No thread to be had: the periodic pass publishes the change.
    }
}

void wait_for_contact_sync_follow_ups() {
    follow_up_passes().wait_until_idle();
}

void stop_contact_sync_follow_ups() {
    follow_up_passes().stop();
}

} // namespace quill::contacts
