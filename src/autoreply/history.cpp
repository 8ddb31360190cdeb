/*
 * Keeps one row per incoming message in auto_reply_history and moves it between being claimed,
 * failed and finished. A pass claims a message, renews that claim right before sending, and then
 * stores either the outcome or a failure; a message that needs no claim is recorded directly. The
 * attempt number returned by the claim ties the renewal to it, since a takeover raises the count.
 * Beside the table, a set in memory holds the messages answered during this run, and the claim
 * consults it before the database.
 */
#include "autoreply/history.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "commands/json_writer.h"
#include "core/text.h"
#include "records/stored_json.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::autoreply {

namespace {

using storage::or_fail;

// An exception while writing the names as JSON is turned into the text from empty_json_array_text,
// so that the attachment list alone does not stop the history row from being written.
std::string attachment_names_json(const std::vector<std::string>& names) {
    try {
        return commands::to_json_text(names);
    } catch (const std::exception& e) {
        return records::empty_json_array_text(e);
    }
}

// Binds the message side and the write to ?1 .. ?11 in the column order of the inserts below.
void bind_row(storage::Statement& s, const PendingMessage& message, const AutoReplyHistoryWrite& write) {
    // The order here is the numbering of the SQL parameters, so a change must be made in both
    // inserts as well. Action and status are left out because the claim writes them as literals;
    // callers bind their own values from ?12 on.
    s.bind_all(message.id, message.smtp_account_id, write.mode, write.agent_id, write.rule_id, message.sender_email,
               message.subject, write.reply_subject, write.reply_body, write.detail,
               attachment_names_json(write.attachment_names));
}

// Ids are paired with the database path because the same id can occur in two databases. The path
// is compared as text, so both functions need the same spelling of it to find an entry.
struct AnsweredMessages {
    std::mutex mutex;
    std::set<std::pair<std::string, std::int64_t>> ids;
};

AnsweredMessages& answered_messages() {
    // Created on the first call and kept until the program ends, so all passes in the process
    // share it. Callers must hold the mutex while they touch the ids.
    static AnsweredMessages answered;
    return answered;
}

} // namespace

AutoReplyError is_transient_error(std::string message) {
    static constexpr std::array<std::string_view, 9> kWords = {"timeout",           "timed out",   "temporarily",
                                                               "connection",        "network",     "rate limit",
                                                               "too many requests", "unavailable", "try again"};
    // The folded text is a separate string used for the search alone; the error keeps the original
    // spelling. "Connection refused" is transient because its folded form holds "connection".
    const std::string folded = text::fold_ascii_lower(message);
    const bool transient = std::any_of(kWords.begin(), kWords.end(),
                                       [&](std::string_view word) { return folded.find(word) != std::string::npos; });
    return AutoReplyError(std::move(message), transient);
}

AutoReplyError auto_reply_error(std::string message, bool reported_transient) {
    // The words are always examined, but a reported transient failure overrides them. A false
    // report leaves the decision to the words, so "Network down" reported as not transient still
    // comes out transient.
    AutoReplyError by_words = is_transient_error(std::move(message));
    if (!reported_transient) return by_words;
    return AutoReplyError(by_words.message(), true);
}

bool is_transient_http_status(int status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::int64_t attempt_cap(std::int64_t max_retry_attempts) {
    const std::int64_t retries = std::max<std::int64_t>(max_retry_attempts, 0);
    // Adding 1 to the largest 64-bit value would overflow, so that value is returned as it is. A
    // setting of 2 gives 3 attempts, and -5 counts as 0 retries and gives 1.
    return retries == std::numeric_limits<std::int64_t>::max() ? retries : retries + 1;
}

std::int64_t retry_delay_seconds(std::int64_t attempts) {
    // One failure gives 30 seconds, two give 60 and seven give 1920; eight would give 3840 and is
    // cut to 3600. The clamp keeps the shift from being negative or so large that it overflows
    // before the minimum is taken.
    const std::int64_t doublings = std::clamp<std::int64_t>(attempts - 1, 0, 16);
    return std::min<std::int64_t>(std::int64_t{30} << doublings, 3600);
}

std::optional<std::int64_t> claim_auto_reply_message(const std::filesystem::path& database,
                                                     const PendingMessage& message, const AutoReplyHistoryWrite& write,
                                                     std::int64_t attempt_cap) {
    // Covers an answer that left while its row stayed "processing": after five minutes that row
    // would pass the abandoned test below, and the message would be answered a second time.
    if (was_answered(database, message.id)) return std::nullopt;
    auto db = storage::open_database(database);
    return or_fail("Unable to claim the auto-reply message: ", [&] {
        // Insert and takeover are one statement, so two passes cannot both win the same message.
        // When the row exists and the WHERE clause fails, nothing is changed and RETURNING gives
        // no row. The count is tested before it is raised: with a cap of 3, a row at 2 becomes
        // attempt 3, while a row at 3 is left alone. A row without a processing start is aged by
        // its creation time.
        auto s = db.prepare(
            "INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, rule_id, "
            "sender_email, subject, reply_subject, reply_body, detail, attachment_names_json, action, status, "
            "attempt_count, processing_started_at, error_kind) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'processing', 'processing', 1, CURRENT_TIMESTAMP, "
            "'') "
            "ON CONFLICT (incoming_email_id) DO UPDATE SET smtp_account_id = excluded.smtp_account_id, "
            "mode = excluded.mode, agent_id = excluded.agent_id, rule_id = excluded.rule_id, "
            "sender_email = excluded.sender_email, subject = excluded.subject, "
            "reply_subject = excluded.reply_subject, reply_body = excluded.reply_body, detail = excluded.detail, "
            "attachment_names_json = excluded.attachment_names_json, action = 'processing', status = 'processing', "
            "attempt_count = auto_reply_history.attempt_count + 1, processing_started_at = CURRENT_TIMESTAMP, "
            "next_attempt_at = NULL, error_kind = '' "
            "WHERE auto_reply_history.attempt_count < ?12 AND ("
            "(auto_reply_history.status = 'failed' AND auto_reply_history.error_kind = 'transient' AND "
            "(auto_reply_history.next_attempt_at IS NULL OR auto_reply_history.next_attempt_at <= CURRENT_TIMESTAMP)) "
            "OR (auto_reply_history.status = 'processing' AND COALESCE(auto_reply_history.processing_started_at, "
            "auto_reply_history.created_at) <= datetime('now', ?13))) RETURNING attempt_count");
        bind_row(s, message, write);
        // The cap here is the parameter, which hides the function of the same name.
        s.bind(12, attempt_cap).bind(13, kAbandonedClaimAge);
        std::optional<std::int64_t> attempt;
        if (s.step()) attempt = s.column<std::int64_t>(0);
        // Stepping to the end completes the statement, which SQLite needs before it commits the
        // write on its own.
        while (s.step()) {
        }
        return attempt;
    });
}

bool refresh_auto_reply_claim(const std::filesystem::path& database, std::int64_t incoming_email_id,
                              std::int64_t attempt) {
    auto db = storage::open_database(database);
    return or_fail("Unable to renew the auto-reply claim: ", [&] {
        // The attempt number tells this claim from a later one: if another pass took the row over,
        // a holder of attempt 1 meets a count of 2 and changes nothing. A match restarts the five
        // minutes after which the claim counts as abandoned.
        db.prepare("UPDATE auto_reply_history SET processing_started_at = CURRENT_TIMESTAMP "
                   "WHERE incoming_email_id = ?1 AND status = 'processing' AND attempt_count = ?2")
            .bind_all(incoming_email_id, attempt)
            .run();
        return db.changes() > 0;
    });
}

bool record_auto_reply_history(const std::filesystem::path& database, const PendingMessage& message,
                               const AutoReplyHistoryWrite& write) {
    auto db = storage::open_database(database);
    return or_fail("Unable to record auto-reply history: ", [&] {
        // A finished row, or a claim younger than five minutes, fails the WHERE clause and stays
        // as it is; the change count is then 0 and the result false. Attempt_count is not written,
        // so an existing row keeps its count. Parameter ?13 is used twice, as the status and to
        // decide whether sent_at gets a time.
        auto s = db.prepare(
            "INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, rule_id, "
            "sender_email, subject, reply_subject, reply_body, detail, attachment_names_json, action, status, "
            "sent_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
            "CASE WHEN ?13 IN ('sent', 'sent_with_warning') THEN CURRENT_TIMESTAMP END) "
            "ON CONFLICT (incoming_email_id) DO UPDATE SET mode = excluded.mode, agent_id = excluded.agent_id, "
            "rule_id = excluded.rule_id, action = excluded.action, status = excluded.status, "
            "reply_subject = excluded.reply_subject, reply_body = excluded.reply_body, detail = excluded.detail, "
            "attachment_names_json = excluded.attachment_names_json, error_kind = '', next_attempt_at = NULL, "
            "processing_started_at = NULL, sent_at = COALESCE(auto_reply_history.sent_at, excluded.sent_at) "
            "WHERE auto_reply_history.status = 'failed' OR (auto_reply_history.status = 'processing' AND "
            "COALESCE(auto_reply_history.processing_started_at, auto_reply_history.created_at) <= "
            "datetime('now', ?14))");
        bind_row(s, message, write);
        s.bind(12, write.action).bind(13, write.status).bind(14, kAbandonedClaimAge);
        s.run();
        return db.changes() > 0;
    });
}

void update_auto_reply_history(const std::filesystem::path& database, std::int64_t incoming_email_id,
                               const AutoReplyHistoryWrite& write) {
    auto db = storage::open_database(database);
    or_fail("Unable to update auto-reply history: ", [&] {
        // Finds the row by message id alone, so the caller must still hold the claim. Clearing
        // error_kind and next_attempt_at removes what an earlier failure left behind, and COALESCE
        // keeps the first sending time if one is already stored. The parameters are numbered
        // differently from those of bind_row. If no row exists, nothing is written and no error is
        // raised.
        db.prepare("UPDATE auto_reply_history SET mode = ?2, agent_id = ?3, rule_id = ?4, action = ?5, status = ?6, "
                   "reply_subject = ?7, reply_body = ?8, detail = ?9, attachment_names_json = ?10, error_kind = '', "
                   "next_attempt_at = NULL, processing_started_at = NULL, sent_at = CASE WHEN ?6 IN ('sent', "
                   "'sent_with_warning') THEN COALESCE(sent_at, CURRENT_TIMESTAMP) ELSE sent_at END "
                   "WHERE incoming_email_id = ?1")
            .bind_all(incoming_email_id, write.mode, write.agent_id, write.rule_id, write.action, write.status,
                      write.reply_subject, write.reply_body, write.detail,
                      attachment_names_json(write.attachment_names))
            .run();
    });
}

void record_auto_reply_failure(const std::filesystem::path& database, const PendingMessage& message,
                               std::string_view mode, const AutoReplyError& error, std::int64_t attempt_cap) {
    auto db = storage::open_database(database);
    or_fail("Unable to create failed auto-reply history: ", [&] {
        // Makes sure there is a row for the two steps below when the failure came before a claim.
        // An existing row is left untouched, which preserves the count the claim has raised.
        db.prepare("INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, sender_email, subject, "
                   "action, status, detail, attempt_count, processing_started_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, 'error', 'processing', 'Preparing auto reply', 1, "
                   "CURRENT_TIMESTAMP) ON CONFLICT (incoming_email_id) DO NOTHING")
            .bind_all(message.id, message.smtp_account_id, mode, message.sender_email, message.subject)
            .run();
    });
    const std::int64_t attempts = or_fail("Unable to read the auto-reply attempt count: ", [&] {
        auto s = db.prepare("SELECT attempt_count FROM auto_reply_history WHERE incoming_email_id = ?1");
        s.bind(1, message.id);
        if (!s.step()) throw storage::no_row();
        // A stored count below 1 is read as 1, because a failure means at least one attempt was
        // made; the delay and the message below build on that.
        return std::max<std::int64_t>(s.column<std::int64_t>(0), 1);
    });
    // With a cap of 3, transient failures at attempts 1 and 2 are retried after 30 and 60 seconds.
    // At attempt 3 the retry ends and the detail gains the sentence about the limit. An error that
    // is not transient keeps its message unchanged.
    const bool retry = error.transient() && attempts < attempt_cap;
    std::string detail = error.message();
    if (error.transient() && !retry) detail += " Retry limit reached after " + std::to_string(attempts) + " attempts.";
    const std::optional<std::string> delay =
        retry ? std::optional<std::string>("+" + std::to_string(retry_delay_seconds(attempts)) + " seconds")
              : std::nullopt;
    or_fail("Unable to record the auto-reply failure: ", [&] {
        // A transient error with no attempts left is stored as "permanent", so the claim will not
        // pick it up again even if the cap is raised later. A missing delay is bound as NULL and
        // leaves next_attempt_at empty. Clearing processing_started_at ends the claim.
        db.prepare("UPDATE auto_reply_history SET action = 'error', status = 'failed', detail = ?2, error_kind = ?3, "
                   "next_attempt_at = CASE WHEN ?4 IS NULL THEN NULL ELSE datetime('now', ?4) END, "
                   "processing_started_at = NULL WHERE incoming_email_id = ?1")
            .bind_all(message.id, detail, retry ? "transient" : "permanent", delay)
            .run();
    });
}

void remember_answered_message(const std::filesystem::path& database, std::int64_t incoming_email_id) {
    auto& answered = answered_messages();
    std::lock_guard lock(answered.mutex);
    // The set ignores a repeated entry, so remembering the same message twice does no harm.
    answered.ids.emplace(database.string(), incoming_email_id);
}

bool was_answered(const std::filesystem::path& database, std::int64_t incoming_email_id) {
    auto& answered = answered_messages();
    std::lock_guard lock(answered.mutex);
    return answered.ids.contains({database.string(), incoming_email_id});
}

} // namespace quill::autoreply
