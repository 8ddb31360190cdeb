// The steps by which a campaign's sending loop works its delivery queue: take the next due delivery, test its
// address against the campaign's suppressions, claim it for one attempt, record the outcome or a retry, and write
// the campaign's history. Each statement runs on the connection the queue is handed (which must outlive it) and
// commits on its own, so the loop always sees the queue as the user's pauses, cancels and contact changes left it.
// A failing step throws commands::UserError with its sentence followed by the database's cause; steps report, the
// loop decides what a failure means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "records/contacts_results.h"
#include "storage/sqlite.h"

namespace quill::delivery {

// The next delivery to send.
struct DeliveryJob {
    std::int64_t delivery_id = 0;
    // The attempts made before this one; claiming raises the stored count, not this one.
    std::int64_t attempt_count = 0;
    records::Contact contact;
};

// The final outcome of an attempt (or of a delivery settled without one).
struct DeliveryResult {
    // 'successful', 'failed' or 'suppressed'.
    std::string status;
    // None keeps the account already recorded.
    std::optional<std::int64_t> smtp_account_id;
    std::string provider_response;
    // Empty for a success.
    std::string error_category;
};

inline constexpr std::string_view kContactIneligibleResponse = "Contact became ineligible before delivery";

class DeliveryQueue {
  public:
    DeliveryQueue(storage::Connection& db, core::Clock clock);

    // The campaign's pending or due retrying delivery with the lowest id, or none when nothing is due. A picked
    // delivery whose contact no longer qualifies (archived, no address, found invalid or incomplete, or outside
    // the campaign's consent and status filters) is turned 'suppressed' first and the next one is taken, so only
    // the rows the loop reaches are checked, never the whole queue per message.
    std::optional<DeliveryJob> next_campaign_delivery(std::int64_t campaign_id);

    // Whether the address (ASCII letters compared without case) is suppressed globally or on one of the
    // campaign's lists.
    bool is_suppressed_for_campaign(std::int64_t campaign_id, std::string_view address);

    // Claims the delivery for one attempt through the account. False when it is no longer pending or retrying:
    // a cancel, a STOP reply or a contact change came in after it was taken, and nothing may be sent.
    bool mark_delivery_sending(std::int64_t delivery_id, std::int64_t smtp_account_id);

    // The claim of mark_delivery_sending that also settles the message's Message-ID in the same statement (one
    // commit): the one stored by an earlier attempt, else `new_message_id`, which is stored. None when the claim
    // was lost.
    std::optional<std::string> claim_delivery(std::int64_t delivery_id, std::int64_t smtp_account_id,
                                              std::string_view new_message_id);

    // Gives a claimed delivery back when its message never went out, as the start-up recovery does with one left
    // 'sending': it is pending again, for the campaign's next run.
    void release_delivery_claim(std::int64_t delivery_id);

    // Gives back every delivery of the campaign still claimed ('sending'), as release_delivery_claim does; the
    // number given back.
    std::int64_t release_unsettled_claims(std::int64_t campaign_id);

    // Writes the outcome. A cancelled delivery stays cancelled, except that a success is always recorded: the
    // message did leave, and reports and the account's daily usage must count it. Recording a success is tried
    // again a few times with growing pauses when the database refuses, so that a busy moment does not leave a
    // sent message standing as 'sending'.
    void record_delivery_result(std::int64_t delivery_id, const DeliveryResult& result);

    // Puts the delivery back in the queue, due `delay_seconds` from now (never in the past), after a transient
    // failure; a cancelled delivery stays cancelled.
    void schedule_delivery_retry(std::int64_t delivery_id, std::int64_t smtp_account_id,
                                 std::string_view provider_response, std::int64_t delay_seconds);

    // The campaign's deliveries waiting for a retry, due or not.
    std::int64_t count_retrying_deliveries(std::int64_t campaign_id);

    // Pauses the campaign after its loop ended with an error, only while it is still running, and then logs a
    // 'worker_error' event with the detail. True when it paused it.
    bool pause_failed_campaign(std::int64_t campaign_id, std::string_view detail);

    void record_campaign_event(std::int64_t campaign_id, std::string_view event_type, std::string_view detail);

  private:
    std::string now_text() const;
    void record_once(std::int64_t delivery_id, const DeliveryResult& result);

    storage::Connection& db_;
    core::Clock clock_;
};

// The wait before the next attempt of a delivery that failed transiently after `attempt_count` earlier attempts:
// 5 seconds doubled per attempt, at most 300.
std::int64_t retry_delay_seconds(std::int64_t attempt_count);

} // namespace quill::delivery
