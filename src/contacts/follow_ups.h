// What follows a change to contacts: queued campaign mail of a contact that may no longer receive it is stopped
// inside the change's transaction, and one quiet contact-sync pass runs after the commit so that the sibling
// products see the change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::contacts {

// Why a contact's queued deliveries were stopped; each writes its own category and provider response.
enum class DeliveryStopCause { contact_deleted, contact_archived, contact_ineligible, unsubscribed };

// Marks the contact's pending and retrying deliveries suppressed with the cause, on the caller's connection (and
// so inside its transaction); answers the number of rows changed. Throws storage::SqliteError.
std::int64_t suppress_pending_deliveries_for_contact(storage::Connection& db, std::int64_t contact_id,
                                                     DeliveryStopCause cause);
// The same for every contact with this address (trimmed, ASCII lower-cased).
std::int64_t suppress_pending_deliveries_for_address(storage::Connection& db, std::string_view normalised_address,
                                                     DeliveryStopCause cause);

// One automatic contact-sync pass over the database. The contact-sync subsystem installs its pass at start-up;
// until then (and in tests that install none) a pass only takes the contact-sync lock.
using ContactSyncPass = std::function<void(const std::filesystem::path& database)>;
void set_contact_sync_pass(ContactSyncPass pass);

// The process-wide lock every contact-sync pass holds while it runs.
std::mutex& contact_sync_lock();

// Runs one automatic pass after a committed change; its result and any failure are dropped.
void run_contact_sync_quietly(const std::filesystem::path& database) noexcept;

// The same pass, answering its failure's text (none when it ran or nothing is set up), for callers that keep it
// as a warning.
std::optional<std::string> run_contact_sync_reporting(const std::filesystem::path& database) noexcept;

} // namespace quill::contacts
