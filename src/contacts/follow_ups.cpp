#include "contacts/follow_ups.h"

#include <string_view>
#include <utility>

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
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Contact sync stopped unexpectedly.");
    }
}

void run_contact_sync_quietly(const std::filesystem::path& database) noexcept {
    // The change is committed already; a failed pass must not turn it into a failure.
    (void)run_contact_sync_reporting(database);
}

} // namespace quill::contacts
