#include "delivery/delivery_queue.h"

#include <array>
#include <chrono>
#include <utility>

#include "campaigns/campaign_recipients.h"
#include "contacts/contact_query.h"
#include "storage/row.h"
#include "storage/row_reader.h"

namespace quill::delivery {

namespace {

using storage::storage_failure;

// The contact `c` no longer qualifies for the campaign row `campaign`. List membership is not asked: a contact
// taken off a list after queueing keeps its place, and suppressions are asked per delivery.
std::string ineligible_contact_sql() {
    return "NOT ((" + std::string(campaigns::kRecipientFilterSql) + ") AND " +
           std::string(campaigns::kRecipientAddressSql) + ")";
}

// The lowest id among the pending row that comes first and the retrying rows that are due; each part reads the
// (campaign_id, status, ...) indexes, so a long queue of finished rows is never walked.
const std::string& next_delivery_sql() {
    static const std::string sql =
        "SELECT d.id AS delivery_id, d.attempt_count, " + std::string(contacts::kContactColumns) + ", CASE WHEN " +
        ineligible_contact_sql() +
        " THEN 1 ELSE 0 END AS ineligible "
        "FROM deliveries d JOIN contacts c ON c.id = d.contact_id JOIN campaigns campaign ON campaign.id = "
        "d.campaign_id "
        "WHERE d.id = (SELECT MIN(due.id) FROM ("
        "SELECT id FROM (SELECT id FROM deliveries WHERE campaign_id = ?1 AND status = 'pending' ORDER BY id LIMIT 1) "
        "UNION ALL SELECT id FROM deliveries WHERE campaign_id = ?1 AND status = 'retrying' "
        "AND (next_attempt_at IS NULL OR next_attempt_at <= ?2)) due)";
    return sql;
}

// Re-checks the condition in the same statement, so a contact made eligible again since the selection keeps its
// delivery.
const std::string& suppress_ineligible_sql() {
    static const std::string sql =
        "UPDATE deliveries SET status = 'suppressed', provider_response = ?3, error_category = 'contact_ineligible', "
        "next_attempt_at = NULL, updated_at = ?4 "
        "WHERE id = ?2 AND campaign_id = ?1 AND status IN ('pending', 'retrying') AND EXISTS (SELECT 1 FROM contacts c "
        "JOIN campaigns campaign ON campaign.id = ?1 WHERE c.id = deliveries.contact_id AND " +
        ineligible_contact_sql() + ")";
    return sql;
}

struct Candidate {
    DeliveryJob job;
    bool ineligible = false;
};

std::optional<Candidate> read_next_candidate(storage::Connection& db, std::int64_t campaign_id,
                                             const std::string& now) {
    auto query = db.prepare(next_delivery_sql());
    query.bind_all(campaign_id, now);
    const storage::Row row(query);
    if (!query.step()) return std::nullopt;
    Candidate candidate;
    candidate.job.delivery_id = row.get<std::int64_t>("delivery_id");
    candidate.job.attempt_count = row.get<std::int64_t>("attempt_count");
    candidate.job.contact = contacts::map_contact_row(row);
    candidate.ineligible = row.get<bool>("ineligible");
    return candidate;
}

// A success may need a few tries: the message has left, and the row must say so.
constexpr int kSuccessRecordAttempts = 4;
constexpr std::chrono::milliseconds kFirstRecordPause{250};

constexpr std::array<std::int64_t, 6> kRetryDelays{5, 10, 20, 40, 80, 160};
constexpr std::int64_t kLongestRetryDelay = 300;

} // namespace

DeliveryQueue::DeliveryQueue(storage::Connection& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

std::string DeliveryQueue::now_text() const {
    return timestamp_text(clock_.now());
}

std::optional<DeliveryJob> DeliveryQueue::next_campaign_delivery(std::int64_t campaign_id) {
    // Every round either answers or turns the picked row 'suppressed' (or finds it changed by someone else), so
    // the queue shrinks and the loop ends.
    for (;;) {
        const std::string now = now_text();
        std::optional<Candidate> candidate;
        try {
            candidate = read_next_candidate(db_, campaign_id, now);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to read the next campaign delivery: ", e.what());
        }
        if (!candidate) return std::nullopt;
        if (!candidate->ineligible) return std::move(candidate->job);
        try {
            db_.prepare(suppress_ineligible_sql())
                .bind_all(campaign_id, candidate->job.delivery_id, kContactIneligibleResponse, now)
                .run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to suppress ineligible recipients: ", e.what());
        }
    }
}

bool DeliveryQueue::is_suppressed_for_campaign(std::int64_t campaign_id, std::string_view address) {
    try {
        // The address column is NOCASE, which folds ASCII letters as lower() does and lets the address index
        // answer.
        auto query = db_.prepare(
            "SELECT EXISTS (SELECT 1 FROM suppressions s WHERE s.email = ?2 COLLATE NOCASE AND (s.scope = 'global' "
            "OR (s.scope = 'list' AND s.list_id IN (SELECT list_id FROM campaign_lists WHERE campaign_id = ?1))))");
        query.bind_all(campaign_id, address);
        query.step();
        return query.column<std::int64_t>(0) != 0;
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to check the suppression list: ", e.what());
    }
}

bool DeliveryQueue::mark_delivery_sending(std::int64_t delivery_id, std::int64_t smtp_account_id) {
    return claim_delivery(delivery_id, smtp_account_id, "").has_value();
}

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
        while (claim.step()) {
        }
        return message_id;
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the delivery result: ", e.what());
    }
}

void DeliveryQueue::release_delivery_claim(std::int64_t delivery_id) {
    try {
        db_.prepare("UPDATE deliveries SET status = 'pending', updated_at = ?2 WHERE id = ?1 AND status = 'sending'")
            .bind_all(delivery_id, now_text())
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the delivery result: ", e.what());
    }
}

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
    const int attempts = result.status == "successful" ? kSuccessRecordAttempts : 1;
    auto pause = kFirstRecordPause;
    for (int attempt = 1;; ++attempt) {
        try {
            record_once(delivery_id, result);
            return;
        } catch (const storage::SqliteError& e) {
            if (attempt >= attempts) throw storage_failure("Unable to update the delivery result: ", e.what());
        }
        clock_.sleep_for(pause);
        pause *= 2;
    }
}

void DeliveryQueue::schedule_delivery_retry(std::int64_t delivery_id, std::int64_t smtp_account_id,
                                            std::string_view provider_response, std::int64_t delay_seconds) {
    try {
        const auto now = clock_.now();
        db_.prepare("UPDATE deliveries SET status = 'retrying', smtp_account_id = ?2, provider_response = ?3, "
                    "error_category = 'transient_smtp', next_attempt_at = ?4, updated_at = ?5 "
                    "WHERE id = ?1 AND status <> 'cancelled'")
            .bind_all(delivery_id, smtp_account_id, provider_response, timestamp_text_after(now, delay_seconds),
                      timestamp_text(now))
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to schedule the delivery retry: ", e.what());
    }
}

std::int64_t DeliveryQueue::count_retrying_deliveries(std::int64_t campaign_id) {
    try {
        auto query = db_.prepare("SELECT COUNT(*) FROM deliveries WHERE campaign_id = ?1 AND status = 'retrying'");
        query.bind(1, campaign_id);
        query.step();
        return query.column<std::int64_t>(0);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to count scheduled retries: ", e.what());
    }
}

bool DeliveryQueue::pause_failed_campaign(std::int64_t campaign_id, std::string_view detail) {
    try {
        db_.prepare("UPDATE campaigns SET status = 'paused', updated_at = ?2 WHERE id = ?1 AND status = 'running'")
            .bind_all(campaign_id, now_text())
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to pause a failed campaign: ", e.what());
    }
    if (db_.changes() != 1) return false;
    // The pause is already committed: a failing event leaves the campaign paused without its entry, never
    // running without a task.
    record_campaign_event(campaign_id, "worker_error", detail);
    return true;
}

void DeliveryQueue::record_campaign_event(std::int64_t campaign_id, std::string_view event_type,
                                          std::string_view detail) {
    try {
        db_.prepare("INSERT INTO campaign_events (campaign_id, event_type, detail, created_at) VALUES (?1, ?2, ?3, ?4)")
            .bind_all(campaign_id, event_type, detail, now_text())
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to record the campaign event: ", e.what());
    }
}

std::int64_t retry_delay_seconds(std::int64_t attempt_count) {
    if (attempt_count < 0) return kRetryDelays.front();
    if (attempt_count >= static_cast<std::int64_t>(kRetryDelays.size())) return kLongestRetryDelay;
    return kRetryDelays[static_cast<std::size_t>(attempt_count)];
}

} // namespace quill::delivery
