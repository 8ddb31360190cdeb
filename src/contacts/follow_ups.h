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

#include "records/contact_sync_results.h"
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

// One automatic contact-sync pass over the database: its counts, or commands::UserError with its failure. The
// contact-sync subsystem installs its pass at start-up; until then (and in tests that install none) a pass only
// takes the contact-sync lock.
using ContactSyncPass = std::function<records::ContactSyncRunResult(const std::filesystem::path& database)>;
void set_contact_sync_pass(ContactSyncPass pass);

// The process-wide lock every contact-sync pass holds while it runs.
std::mutex& contact_sync_lock();

// Asks for one automatic pass after a committed change and returns at once; the pass runs on a background thread,
// requests made meanwhile are answered by one pass, and its result and any failure are dropped.
void run_contact_sync_quietly(const std::filesystem::path& database) noexcept;
// Returns once every requested follow-up pass has run (for shutdown and for tests that read what a pass wrote).
void wait_for_contact_sync_follow_ups();
// Lets the follow-up pass that runs finish and drops those not yet begun; later requests are ignored.
void stop_contact_sync_follow_ups();

// One pass run on the caller's thread, answering the sentence the pass failed with, for a caller that records it.
std::optional<std::string> run_contact_sync_reporting(const std::filesystem::path& database) noexcept;

} // namespace quill::contacts
