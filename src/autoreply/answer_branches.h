// The branches of the auto-reply pass that answer one message (off-hours reply, reply rule), the send of an
// answer and what follows it, and the routing of a message's failure into its history row.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autoreply/auto_reply_pass.h"
#include "autoreply/history.h"
#include "autoreply/off_hours_settings.h"
#include "autoreply/pending_query.h"
#include "records/mail_args.h"

namespace quill::autoreply {

// Where an answer is recorded and what sends it.
struct AnswerContext {
    const std::filesystem::path& database;
    const AutoReplyServices& services;
};

// What one pass carries from message to message.
struct PassContext {
    std::filesystem::path database;
    OffHoursSettings off_hours;
    PassSettings settings;
    const AutoReplyServices& services;
    std::vector<std::string> failure_lines;

    AnswerContext answer() const { return {database, services}; }
};

// A finished skip row of the mode with its reason.
AutoReplyHistoryWrite skip_write(std::string mode, std::string reason);

// The sender's sent answers of the last 24 hours through the message's account (of one mode, or all); none when
// they cannot be counted.
std::optional<std::int64_t> recent_answers(const std::filesystem::path& database, const PendingMessage& message,
                                           std::optional<std::string_view> mode);

// Records the failure (retried later when transient) and adds the message's failure line.
void route_failure(PassContext& pass, const PendingMessage& message, std::string_view mode, std::exception_ptr failure);

// The answer sent, or none when another pass took the message over since this one claimed it (the claim at
// `attempt` is renewed first). Throws what the send throws.
std::optional<outbox::IndividualSendOutcome> send_answer(const AnswerContext& answer, const PendingMessage& message,
                                                         std::int64_t attempt, std::string subject, std::string body,
                                                         std::vector<records::CampaignAttachmentInput> attachments);

// History, contact note and contact sync after a rule's or an agent's answer left; their failures become warnings
// in the detail, after `warnings_detail` ("Rule-based reply sent. "), and never a failure of the message.
void complete_sent_answer(const AnswerContext& answer, const PendingMessage& message, AutoReplyHistoryWrite write,
                          const std::optional<std::string>& send_warning, std::string_view note,
                          std::string_view warnings_detail);

void answer_off_hours(PassContext& pass, const PendingMessage& message);
void answer_by_rule(PassContext& pass, const PendingMessage& message);

// The headers that mark an automatic answer (RFC 3834) and tie it to the message it answers.
std::vector<std::pair<std::string, std::string>> answer_headers(const PendingMessage& message);

} // namespace quill::autoreply
