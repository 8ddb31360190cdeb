/*
 * Moves a campaign's delivery rows through their states: pick the next due row, claim it as
 * 'sending', then record a result, book a retry or put the claim back. Picking a job does not
 * reserve it, so the claim has to succeed before anything is sent. The status conditions inside
 * the UPDATE statements keep a cancelled row or another caller's claim from being overwritten; a
 * success is the one result that replaces a cancel. Times come from the queue's clock, and SQLite
 * errors are rethrown with a prefix naming the step.
 */
#include "delivery/delivery_queue.h"

#include <array>
#include <chrono>
#include <utility>

#include "campaigns/lifecycle/campaign_events.h"
#include "campaigns/lifecycle/due_deliveries.h"
#include "campaigns/lifecycle/transitions.h"
#include "storage/row.h"
#include "storage/row_reader.h"

namespace quill::delivery {

namespace {

using storage::storage_failure;

// A success may need a few tries: the message has left, and the row must say so.
constexpr int kSuccessRecordAttempts = 4;
// Doubled after each failed try: 250, 500 and 1000 ms between the four tries, so the pauses add up
// to 1.75 seconds at most.
constexpr std::chrono::milliseconds kFirstRecordPause{250};

// Seconds to wait, indexed by the attempt count. Counts beyond the table use kLongestRetryDelay.
constexpr std::array<std::int64_t, 6> kRetryDelays{5, 10, 20, 40, 80, 160};
constexpr std::int64_t kLongestRetryDelay = 300;

} // namespace

DeliveryQueue::DeliveryQueue(storage::Connection& db, core::Clock clock) : db_(db), clock_(std::move(clock)) {}

std::string DeliveryQueue::now_text() const {
    return core::timestamp_text(clock_.now());
}

std::optional<DeliveryJob> DeliveryQueue::next_campaign_delivery(std::int64_t campaign_id) {
    // Every round either answers or turns the picked row 'suppressed' (or finds it changed by someone else), so
    // the queue shrinks and the loop ends.
    for (;;) {
        // Taken anew in each round, then used for both the due check and the suppression, so one
        // round works with a single time.
        const std::string now = now_text();
        std::optional<lifecycle::DueDelivery> due;
        try {
            due = lifecycle::read_next_due_delivery(db_, campaign_id, now);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to read the next campaign delivery: ", e.what());
        }
        if (!due) return std::nullopt;
        // The job carries the attempt count as read here, before claim_delivery adds one to the
        // row.
        if (!due->ineligible) return DeliveryJob{due->delivery_id, due->attempt_count, std::move(due->contact)};
        try {
            lifecycle::suppress_ineligible_delivery(db_, campaign_id, due->delivery_id, kContactIneligibleResponse,
                                                    now);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to suppress ineligible recipients: ", e.what());
        }
    }
}

// A global entry blocks the address for every campaign. An entry scoped to list 7 blocks it only
// if campaign_lists links this campaign to list 7.
bool DeliveryQueue::is_suppressed_for_campaign(std::int64_t campaign_id, std::string_view address) {
    try {
        // The address column is NOCASE, which folds ASCII letters as lower() does and lets the address index
        // answer.
        auto query = db_.prepare(
            "SELECT EXISTS (SELECT 1 FROM suppressions s WHERE s.email = ?2 COLLATE NOCASE AND (s.scope = 'global' "
            "OR (s.scope = 'list' AND s.list_id IN (SELECT list_id FROM campaign_lists WHERE campaign_id = ?1))))");
        query.bind_all(campaign_id, address);
        // SELECT EXISTS yields one row, holding 0 or 1, so the result of step() needs no check.
        query.step();
        return query.column<std::int64_t>(0) != 0;
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to check the suppression list: ", e.what());
    }
}

// Claims without offering a message id, so a row that has none stays without one. The claim then
// returns an empty string, which still counts as success; only nullopt means the row was not
// claimed.
bool DeliveryQueue::mark_delivery_sending(std::int64_t delivery_id, std::int64_t smtp_account_id) {
    return claim_delivery(delivery_id, smtp_account_id, "").has_value();
}

// The status test and the change are one statement, so when two callers try the same row, one gets
// the id and the other finds it already 'sending' and gets nullopt. The attempt is counted here,
// before its outcome is known. A stored message id wins over the new one: a retried row holding A,
// offered B, returns A.
std::optional<std::string> DeliveryQueue::claim_delivery(std::int64_t delivery_id, std::int64_t smtp_account_id,
                                                         std::string_view new_message_id) {
    try {
        // A blank stored id (white space only) counts as none, as it would make no valid header.
        auto claim = db_.prepare(
            "UPDATE deliveries SET status = 'sending', smtp_account_id = ?2, attempt_count = attempt_count + 1, "
            "last_attempt_at = ?3, updated_at = ?3, next_attempt_at = NULL, provider_response = '', "
            "error_category = '', outbound_message_id = iif(trim(outbound_message_id, ' ' || char(9, 10, 13)) = '', "
            "?4, outbound_message_id) WHERE id = ?1 AND status IN ('pending', 'retrying') "
            "RETURNING outbound_message_id");
        claim.bind_all(delivery_id, smtp_account_id, now_text(), new_message_id);
        if (!claim.step()) return std::nullopt;
        std::string message_id = claim.column<std::string>(0);
        // Runs the statement to its end, because outside a transaction SQLite commits the change
        // only when the statement finishes. A commit error therefore surfaces here, before the
        // caller is told it holds the claim. The id was copied out first, as stepping on leaves
        // its row.
        while (claim.step()) {
        }
        return message_id;
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the delivery result: ", e.what());
    }
}

// Only a row still 'sending' goes back to the queue, so a result or cancel stored in the meantime
// stays. The attempt counted by the claim is not taken back.
void DeliveryQueue::release_delivery_claim(std::int64_t delivery_id) {
    try {
        db_.prepare("UPDATE deliveries SET status = 'pending', updated_at = ?2 WHERE id = ?1 AND status = 'sending'")
            .bind_all(delivery_id, now_text())
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the delivery result: ", e.what());
    }
}

// Requeues every 'sending' row of the campaign, whoever claimed it. A delivery still being sent
// would be queued again too, so the campaign must have no send under way.
std::int64_t DeliveryQueue::release_unsettled_claims(std::int64_t campaign_id) {
    try {
        db_.prepare("UPDATE deliveries SET status = 'pending', updated_at = ?2 WHERE campaign_id = ?1 AND "
                    "status = 'sending'")
            .bind_all(campaign_id, now_text())
            .run();
        // Counts the rows changed by the latest statement on this connection, so no other
        // statement may run in between.
        return db_.changes();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the delivery result: ", e.what());
    }
}

// A null account in the result keeps the one set by the claim. A cancelled row ignores a failure
// but accepts 'successful', since that message has already left. Only a success sets sent_at.
void DeliveryQueue::record_once(std::int64_t delivery_id, const DeliveryResult& result) {
    db_.prepare("UPDATE deliveries SET status = ?2, smtp_account_id = COALESCE(?3, smtp_account_id), "
                "provider_response = ?4, error_category = ?5, next_attempt_at = NULL, "
                "sent_at = CASE WHEN ?2 = 'successful' THEN ?6 ELSE sent_at END, updated_at = ?6 "
                "WHERE id = ?1 AND (status <> 'cancelled' OR ?2 = 'successful')")
        .bind_all(delivery_id, result.status, result.smtp_account_id, result.provider_response, result.error_category,
                  now_text())
        .run();
}

void DeliveryQueue::record_delivery_result(std::int64_t delivery_id, const DeliveryResult& result) {
    // Results other than a success get one try, and their first error goes straight to the caller.
    const int attempts = result.status == "successful" ? kSuccessRecordAttempts : 1;
    auto pause = kFirstRecordPause;
    for (int attempt = 1;; ++attempt) {
        try {
            record_once(delivery_id, result);
            return;
        } catch (const storage::SqliteError& e) {
            // The last try throws before the pause below, so no time is spent waiting for a try
            // that will not come.
            if (attempt >= attempts) throw storage_failure("Unable to update the delivery result: ", e.what());
        }
        clock_.sleep_for(pause);
        pause *= 2;
    }
}

void DeliveryQueue::schedule_delivery_retry(std::int64_t delivery_id, std::int64_t smtp_account_id,
                                            std::string_view provider_response, std::int64_t delay_seconds) {
    try {
        // One clock reading serves both columns, so they differ by exactly the delay: at 12:00:00
        // with 40 seconds, the retry is due at 12:00:40. A cancelled row matches nothing and stays
        // cancelled, without an error.
        const auto now = clock_.now();
        db_.prepare("UPDATE deliveries SET status = 'retrying', smtp_account_id = ?2, provider_response = ?3, "
                    "error_category = 'transient_smtp', next_attempt_at = ?4, updated_at = ?5 "
                    "WHERE id = ?1 AND status <> 'cancelled'")
            .bind_all(delivery_id, smtp_account_id, provider_response, core::timestamp_text_after(now, delay_seconds),
                      core::timestamp_text(now))
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to schedule the delivery retry: ", e.what());
    }
}

std::int64_t DeliveryQueue::count_retrying_deliveries(std::int64_t campaign_id) {
    try {
        auto query = db_.prepare("SELECT COUNT(*) FROM deliveries WHERE campaign_id = ?1 AND status = 'retrying'");
        query.bind(1, campaign_id);
        // COUNT returns a row even when nothing matches, so a campaign without retries gives 0.
        query.step();
        return query.column<std::int64_t>(0);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to count scheduled retries: ", e.what());
    }
}

bool DeliveryQueue::pause_failed_campaign(std::int64_t campaign_id, std::string_view detail) {
    return lifecycle::pause_with_error(db_, campaign_id, detail, now_text());
}

void DeliveryQueue::record_campaign_event(std::int64_t campaign_id, std::string_view event_type,
                                          std::string_view detail) {
    storage::or_fail("Unable to record the campaign event: ",
                     [&] { lifecycle::record_campaign_event(db_, campaign_id, event_type, detail, now_text()); });
}

// Count 0 waits 5 seconds, 3 waits 40, 5 waits 160, and 6 or more waits 300. Negative counts are
// treated as 0, and both ends are checked before the cast, so the index stays inside the table.
std::int64_t retry_delay_seconds(std::int64_t attempt_count) {
    if (attempt_count < 0) return kRetryDelays.front();
    if (attempt_count >= static_cast<std::int64_t>(kRetryDelays.size())) return kLongestRetryDelay;
    return kRetryDelays[static_cast<std::size_t>(attempt_count)];
}

} // namespace quill::delivery
