// The auto-reply history: one row per incoming message that is at once the work claim that keeps two passes from
// answering it, the retry bookkeeping of failed attempts and the record the user reads. Every time is written by
// SQLite in its CURRENT_TIMESTAMP form, so that stored times compare as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autoreply/pending_message.h"
#include "commands/errors.h"

namespace quill::autoreply {

// A claim older than this counts as abandoned (the program stopped or the attempt died): the SQLite datetime
// modifier that the claim, the record and the pass's pending-message query all use.
inline constexpr std::string_view kAbandonedClaimAge = "-5 minutes";

// What the pass writes into a message's row; the message side comes from the PendingMessage.
struct AutoReplyHistoryWrite {
    std::optional<std::int64_t> agent_id;
    std::optional<std::int64_t> rule_id;
    std::string mode;
    std::string action; // ignored by the claim, which writes "processing"
    std::string status; // ignored by the claim, which writes "processing"
    std::string reply_subject;
    std::string reply_body;
    std::string detail;
    std::vector<std::string> attachment_names;
};

// A failed step of one message: its whole sentence and whether a later pass may try again.
class AutoReplyError : public commands::UserError {
  public:
    AutoReplyError(std::string message, bool transient)
        : commands::UserError(std::move(message)), transient_(transient) {}
    bool transient() const noexcept { return transient_; }
    const std::string& message() const noexcept { return sentence(); }

  private:
    bool transient_;
};

// The error with the flag from its words alone: transient when the text, with only A-Z lower-cased, holds
// "timeout", "timed out", "temporarily", "connection", "network", "rate limit", "too many requests",
// "unavailable" or "try again". For failures whose operation does not report its kind.
AutoReplyError is_transient_error(std::string message);

// The error of an operation that knows whether it may succeed later (a dropped connection, a 4xx SMTP reply, an
// HTTP 408, 429 or 5xx); its words may still make it transient.
AutoReplyError auto_reply_error(std::string message, bool reported_transient);

// Whether an HTTP status says "try again later": 408, 429 and every 5xx.
bool is_transient_http_status(int status);

// One first attempt plus max(max_retry_attempts, 0) retries, saturating.
std::int64_t attempt_cap(std::int64_t max_retry_attempts);

// Seconds until the retry after `attempts` failed attempts: 30 doubling per attempt, at most 3600.
std::int64_t retry_delay_seconds(std::int64_t attempts);

// The attempt this call now holds (1 for a new row), or none: a new row, or a due transient failure or an
// abandoned claim taken over with attempts left. A message this process has already answered is never claimed.
std::optional<std::int64_t> claim_auto_reply_message(const std::filesystem::path& database,
                                                     const PendingMessage& message, const AutoReplyHistoryWrite& write,
                                                     std::int64_t attempt_cap);

// Renews this pass's claim just before a send: true only when the row is still "processing" at `attempt`; false
// means another pass has taken the message over, and nothing may be sent.
bool refresh_auto_reply_claim(const std::filesystem::path& database, std::int64_t incoming_email_id,
                              std::int64_t attempt);

// Writes a finished row without a claim (skips); over an existing row only when it failed or its claim was
// abandoned. True when a row was written.
bool record_auto_reply_history(const std::filesystem::path& database, const PendingMessage& message,
                               const AutoReplyHistoryWrite& write);

// The outcome of a message this pass holds; no guard of its own.
void update_auto_reply_history(const std::filesystem::path& database, std::int64_t incoming_email_id,
                               const AutoReplyHistoryWrite& write);

// Marks the attempt failed (creating the row when the failure came before any claim) and schedules the retry of a
// transient error while attempts remain; otherwise the failure is permanent.
void record_auto_reply_failure(const std::filesystem::path& database, const PendingMessage& message,
                               std::string_view mode, const AutoReplyError& error, std::int64_t attempt_cap);

// The incoming messages of the database whose answer left in this run of the program, shared by every pass.
void remember_answered_message(const std::filesystem::path& database, std::int64_t incoming_email_id);
bool was_answered(const std::filesystem::path& database, std::int64_t incoming_email_id);

} // namespace quill::autoreply
