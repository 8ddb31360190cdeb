/*
 * Answers messages by an off-hours text or by a rule, and supplies the sending and bookkeeping
 * that the AI branch shares. Both branches go screen, choose or check, claim, send, complete, and
 * run their fallible steps through step(), which records a failure and ends that message without
 * ending the pass. The claim's attempt number links claiming to sending. Once an answer has left,
 * trouble is turned into a warning or a final failure, because a retry would mail the sender
 * twice.
 */
#include "autoreply/answer_branches.h"

#include <chrono>

#include "autoreply/off_hours_reply.h"
#include "autoreply/reply_language.h"
#include "autoreply/reply_subject.h"
#include "autoreply/resources.h"
#include "autoreply/rule_matching.h"
#include "autoreply/rule_translation.h"
#include "autoreply/rules.h"
#include "autoreply/screening.h"
#include "core/text.h"
#include "mail/message_id.h"
#include "storage/database.h"

namespace quill::autoreply {

namespace {

using commands::UserError;

// Rethrows the stored exception to sort it by type. The handlers run from the most specific to the
// most general, because the first one that fits is taken, and an AutoReplyError keeps its own
// verdict on retrying.
AutoReplyError as_auto_reply_error(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AutoReplyError& e) {
        return e;
    } catch (const outbox::IndividualSendError& e) {
        return auto_reply_error(e.sentence(), e.retryable());
    } catch (const commands::SentenceError& e) {
        return is_transient_error(e.sentence());
    } catch (const std::exception& e) {
        return is_transient_error(e.what());
    } catch (...) {
        // Something that is not a std::exception carries no text to judge, so it gets a fixed
        // sentence and is not retried.
        return AutoReplyError("The auto reply stopped unexpectedly.", false);
    }
}

// Runs one step of a branch; a failure is routed and ends the message (false).
template <class Step> bool step(PassContext& pass, const PendingMessage& m, std::string_view mode, Step work) {
    try {
        work();
        return true;
    } catch (...) {
        // current_exception() has to be taken inside the handler; outside it there would be
        // nothing to pass on.
        route_failure(pass, m, mode, std::current_exception());
        return false;
    }
}

// "processing" marks the row while the claim is held. The final write reuses this object and
// replaces action, status and detail.
AutoReplyHistoryWrite answer_write(std::string mode, std::optional<std::int64_t> rule_id, std::string subject,
                                   std::string body, std::string detail) {
    AutoReplyHistoryWrite w;
    w.mode = std::move(mode);
    w.rule_id = rule_id;
    w.action = "processing";
    w.status = "processing";
    w.reply_subject = std::move(subject);
    w.reply_body = std::move(body);
    w.detail = std::move(detail);
    return w;
}

// The update after an answer left, tried three times: a lost update must not leave a row that a later pass takes
// for an abandoned claim and answers again.
void update_after_send(const AnswerContext& answer, std::int64_t id, const AutoReplyHistoryWrite& write) {
    // Two waits belong to three tries: after the first failure 100 ms, after the second 400 ms,
    // and the third is thrown on. The number of waits and the 2 tested below must change together,
    // or the array is read past its end.
    constexpr std::chrono::milliseconds kWaits[] = {std::chrono::milliseconds(100), std::chrono::milliseconds(400)};
    for (int attempt = 0;; ++attempt) {
        try {
            update_auto_reply_history(answer.database, id, write);
            return;
        } catch (const std::exception&) {
            if (attempt == 2) throw;
            answer.services.clock.sleep_for(kWaits[attempt]);
        }
    }
}

// The search goes on behind the inserted value, so a value that contains the placeholder itself is
// not filled in again and the loop comes to an end.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// The rule's note with "{{subject}}", then "{{email}}", filled in.
std::string filled_note(std::string note, const PendingMessage& m) {
    replace_all(note, "{{subject}}", m.subject);
    replace_all(note, "{{email}}", m.sender_email);
    return note;
}

// The order decides which rule wins: the rule's own priority, then its priority on this account,
// then the id. With equal rule priorities, rule 7 at account priority 5 comes after rule 9 at
// account priority 2. Disabled rules are left out here, so matching does not test for them.
std::vector<std::int64_t> account_rule_ids(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    try {
        auto s = db.prepare("SELECT r.id FROM auto_reply_account_rules x JOIN auto_reply_rules r ON r.id = x.rule_id "
                            "WHERE x.smtp_account_id = ?1 AND r.enabled = 1 ORDER BY r.priority, x.priority, r.id");
        s.bind(1, account_id);
        std::vector<std::int64_t> ids;
        while (s.step())
            ids.push_back(s.column<std::int64_t>(0));
        return ids;
    } catch (const storage::SqliteError& e) {
        throw UserError(e.what());
    }
}

// The ids are collected before a rule is read, so the listing connection is already gone. Rules
// are read one at a time and reading stops at the first match; a rule that fails to read ends the
// search with its error.
std::optional<records::AutoReplyRule> first_matching_rule(const std::filesystem::path& database,
                                                          const PendingMessage& m) {
    for (const std::int64_t id : account_rule_ids(database, m.smtp_account_id)) {
        records::AutoReplyRule rule = read_auto_reply_rule(database, id);
        if (rule_matches_message(rule, m)) return rule;
    }
    return std::nullopt;
}

} // namespace

// Describes a message that is passed over without a claim. The reply fields stay at their defaults
// because no answer was composed.
AutoReplyHistoryWrite skip_write(std::string mode, std::string reason) {
    AutoReplyHistoryWrite w;
    w.mode = std::move(mode);
    w.action = "skip";
    w.status = "skipped";
    w.detail = std::move(reason);
    return w;
}

// Counts the answers sent to this sender from this account in the last 24 hours, a rolling span
// and not a calendar day. Without a mode the last condition is true for each row, so answers of
// all modes count. Empty means the count could not be had, which callers must not take for zero.
std::optional<std::int64_t> recent_answers(const std::filesystem::path& database, const PendingMessage& message,
                                           std::optional<std::string_view> mode) {
    try {
        auto db = storage::open_database(database);
        auto s = db.prepare("SELECT count(*) FROM auto_reply_history WHERE smtp_account_id = ?1 "
                            "AND lower(sender_email) = lower(?2) AND status IN ('sent', 'sent_with_warning') "
                            "AND sent_at >= datetime('now', '-24 hours') AND (?3 IS NULL OR mode = ?3)");
        s.bind_all(message.smtp_account_id, message.sender_email, mode);
        if (!s.step()) return std::nullopt;
        return s.column<std::int64_t>(0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void route_failure(PassContext& pass, const PendingMessage& message, std::string_view mode,
                   std::exception_ptr failure) {
    // Converted before the recording, since both the history row and the line for the pass need
    // the error.
    const AutoReplyError error = as_auto_reply_error(failure);
    try {
        record_auto_reply_failure(pass.database, message, mode, error, pass.settings.attempt_cap);
    } catch (const std::exception&) {
        // The line below still reports it; the row is looked at again by a later pass.
    }
    pass.failure_lines.push_back(message.sender_email + ": " + error.message());
}

std::optional<outbox::IndividualSendOutcome> send_answer(const AnswerContext& answer, const PendingMessage& m,
                                                         std::int64_t attempt, std::string subject, std::string body,
                                                         std::vector<records::CampaignAttachmentInput> attachments) {
    // The claim is renewed right before the send, since choosing the text or asking a provider may
    // have taken long. If it cannot be renewed, nothing is sent and the caller leaves the row
    // alone.
    if (!refresh_auto_reply_claim(answer.database, m.id, attempt)) return std::nullopt;
    records::SendIndividualEmailInput request;
    request.smtp_account_id = m.smtp_account_id;
    request.to_email = m.sender_email;
    request.recipient_name = m.sender_name;
    request.subject = std::move(subject);
    request.text_body = std::move(body);
    request.attachments = std::move(attachments);
    // Sent as written: the rule's or agent's text is the answer, never a template of the sender's data.
    auto outcome = outbox::send_individual_message(request, answer.database, answer.services.send,
                                                   {.extra_headers = answer_headers(m), .personalize = false});
    // Reached only when the send returned without throwing, so a message whose send failed is not
    // remembered as answered.
    remember_answered_message(answer.database, m.id);
    return outcome;
}

// Closes the history row of an answer that has already left. The row is set to its sent state
// first, before the contact note and sync, so that trouble with those cannot leave it in
// "processing". Each failure caught on the way becomes a warning, and the warnings are written in
// a second update.
void complete_sent_answer(const AnswerContext& answer, const PendingMessage& m, AutoReplyHistoryWrite write,
                          const std::optional<std::string>& send_warning, std::string_view note,
                          std::string_view warnings_detail) {
    std::vector<std::string> warnings;
    if (send_warning) warnings.push_back("Local record warning: " + *send_warning);
    write.action = "reply";
    // Just the send's own warning can be known at this point; later ones change the status further
    // down.
    write.status = warnings.empty() ? "sent" : "sent_with_warning";
    try {
        update_after_send(answer, m.id, write);
    } catch (const std::exception& e) {
        warnings.push_back(std::string("History warning: ") + e.what());
    }
    try {
        // The sync runs only when a note was really appended and a sync is configured. Its
        // returned error text and a thrown exception are both kept as warnings.
        if (append_reply_suggestion_note(answer.database, m.sender_email, note) && answer.services.contact_sync)
            if (auto error = answer.services.contact_sync(answer.database))
                warnings.push_back("Contact sync warning: " + *error);
    } catch (const std::exception& e) {
        warnings.push_back(std::string("Contact note warning: ") + e.what());
    }
    if (warnings.empty()) return;
    // Needed even if the status was already right: the first update carried the caller's plain
    // detail, and this one replaces it with the text of the warnings.
    write.status = "sent_with_warning";
    write.detail = std::string(warnings_detail) + text::join(warnings, " ");
    try {
        update_auto_reply_history(answer.database, m.id, write);
    } catch (const std::exception&) {
        // The first update's values stand.
    }
}

// Marks the mail as an automatic answer and ties it to the sender's thread. A message without a
// usable id still gets the first header, but no threading ones.
std::vector<std::pair<std::string, std::string>> answer_headers(const PendingMessage& message) {
    std::vector<std::pair<std::string, std::string>> headers{{"Auto-Submitted", "auto-replied"}};
    const auto id = mail::normalize_message_id(message.message_id);
    if (!id) return headers;
    headers.emplace_back("In-Reply-To", *id);
    const std::string_view earlier = text::trim_white_space(message.reference_ids);
    // The answered id goes last, behind the ids already there: earlier ids A and B with message id
    // C give "A B C", and with none the value is just C.
    headers.emplace_back("References", earlier.empty() ? *id : std::string(earlier) + " " + *id);
    return headers;
}

void answer_off_hours(PassContext& pass, const PendingMessage& m) {
    constexpr std::string_view kMode = "off_hours";
    if (const auto reason = skip_reason_for_message(m)) {
        step(pass, m, kMode, [&] { record_auto_reply_history(pass.database, m, skip_write("off_hours", *reason)); });
        return;
    }
    // If the count is unavailable, the message is left without an answer and without a history
    // row, rather than risking a second reply within the day.
    const auto earlier = recent_answers(pass.database, m, kMode);
    if (!earlier) return;
    if (*earlier >= 1) {
        step(pass, m, kMode, [&] {
            record_auto_reply_history(
                pass.database, m,
                skip_write("off_hours", "Off-hours reply already sent to this sender in the last 24 hours"));
        });
        return;
    }
    const OffHoursEntry* reply = pick_off_hours_reply(pass.off_hours, m.language);
    if (!reply) {
        // The throw inside step() sends this case through the same recording as other failures.
        step(pass, m, kMode, [] { throw AutoReplyError("No usable off-hours reply language is configured.", false); });
        return;
    }
    // Trimmed copies are used for both the history row and the mail, so the two show the same
    // text.
    const std::string subject(text::trim_white_space(reply->second.subject));
    const std::string body(text::trim_white_space(reply->second.body));
    AutoReplyHistoryWrite write = answer_write("off_hours", std::nullopt, subject, body, "Preparing off-hours reply");
    std::optional<std::int64_t> attempt;
    // Two different endings share this exit: a false step() has already recorded its failure,
    // while an empty attempt means that the claim was not obtained and there is nothing to report.
    if (!step(pass, m, kMode,
              [&] { attempt = claim_auto_reply_message(pass.database, m, write, pass.settings.attempt_cap); }) ||
        !attempt)
        return;
    std::optional<outbox::IndividualSendOutcome> sent;
    // Again a failed send was routed by step(), and an empty result means the claim could not be
    // refreshed.
    if (!step(pass, m, kMode, [&] { sent = send_answer(pass.answer(), m, *attempt, subject, body, {}); }) || !sent)
        return;
    // The row is closed here and not by complete_sent_answer(), as an off-hours reply leaves no
    // contact note. The one possible warning is known already, so a single update is enough.
    write.action = "reply";
    write.status = sent->warning ? "sent_with_warning" : "sent";
    write.detail =
        sent->warning ? "Off-hours reply sent. Local record warning: " + *sent->warning : "Off-hours reply sent";
    try {
        update_after_send(pass.answer(), m.id, write);
    } catch (const std::exception& e) {
        // The answer left: the failure is final, so no retry sends it again.
        step(pass, m, kMode, [&] { throw AutoReplyError(std::string(e.what()), false); });
    }
}

// Differs from the off-hours answer in that the reply text is chosen after the claim. A rule
// without a usable text thus fails as a claimed attempt and not as a skip.
void answer_by_rule(PassContext& pass, const PendingMessage& m) {
    constexpr std::string_view kMode = "rule";
    if (const auto reason = skip_reason_for_message(m)) {
        step(pass, m, kMode, [&] { record_auto_reply_history(pass.database, m, skip_write("rule", *reason)); });
        return;
    }
    std::optional<records::AutoReplyRule> rule;
    if (!step(pass, m, kMode, [&] { rule = first_matching_rule(pass.database, m); })) return;
    if (!rule) {
        step(pass, m, kMode,
             [&] { record_auto_reply_history(pass.database, m, skip_write("rule", "No rule matched")); });
        return;
    }
    // Subject and body are empty in the claimed row; they are filled into this same object below
    // and reach the row with the final update.
    AutoReplyHistoryWrite write = answer_write("rule", rule->id, "", "", "Preparing rule-based reply");
    std::optional<std::int64_t> attempt;
    if (!step(pass, m, kMode,
              [&] { attempt = claim_auto_reply_message(pass.database, m, write, pass.settings.attempt_cap); }) ||
        !attempt)
        return;
    std::optional<outbox::IndividualSendOutcome> sent;
    // Choosing the text, loading the files and sending form one step, so a failure before the send
    // leaves nothing sent and is recorded once.
    const bool ok = step(pass, m, kMode, [&] {
        const auto translation = pick_rule_translation(*rule, rule_reply_language(m, rule->default_language));
        if (!translation) throw AutoReplyError("The rule has no usable translated reply.", false);
        const nlohmann::json& entry = translation->second;
        const auto subject_it = entry.find("subject");
        // A subject that is missing, not a string or blank falls back to one made from the
        // incoming subject. The test against end() comes first, because the iterator may not be
        // read otherwise.
        write.reply_subject =
            subject_it != entry.end() && subject_it->is_string() && !text::is_blank(subject_it->get<std::string>())
                ? subject_it->get<std::string>()
                : reply_subject(m.subject);
        const auto body_it = entry.find("body");
        // A missing body, one of another type and a blank one all end as an empty string, so the
        // single check below covers the three.
        write.reply_body = body_it != entry.end() && body_it->is_string()
                               ? std::string(text::trim_white_space(body_it->get<std::string>()))
                               : std::string();
        if (write.reply_body.empty()) throw AutoReplyError("The matched rule has an empty reply message.", false);
        auto attachments = load_reply_attachments(pass.database, "rule", rule->id, {}, rule->attachment_resource_ids);
        // The names are collected before the list is moved into send_answer(), after which it can
        // no longer be relied on.
        for (const auto& file : attachments)
            write.attachment_names.push_back(file.filename);
        sent = send_answer(pass.answer(), m, *attempt, write.reply_subject, write.reply_body, std::move(attachments));
    });
    if (!ok || !sent) return;
    write.detail = "Rule-based reply sent";
    // Runs outside step(): the failures it catches become warnings, so an answer that has left is
    // not routed as a failed one.
    complete_sent_answer(pass.answer(), m, std::move(write), sent->warning, filled_note(rule->note_template, m),
                         "Rule-based reply sent. ");
}

} // namespace quill::autoreply
