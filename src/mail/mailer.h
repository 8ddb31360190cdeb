// The one road by which the program sends mail: build the message, send it over a fresh connection.
#pragma once

#include <chrono>
#include <string>

#include "mail/models.h"
#include "records/accounts_results.h"

namespace quill::mail {

constexpr std::chrono::milliseconds kSmtpStepTimeout{30'000};

// Blocking: network input and output bounded by `step_timeout` per SMTP step. Run it on the task pool.
// Nothing is written anywhere; recording the outcome is the caller's work.
SendResult send_email(const records::SmtpAccount& account, const std::string& password, const OutgoingEmail& email,
                      std::chrono::milliseconds step_timeout = kSmtpStepTimeout);

// The unit of blocking work for the pool: it owns its inputs, so the awaiting caller keeps nothing it touches.
SendResult send_email_blocking(records::SmtpAccount account, std::string password, OutgoingEmail email);

// "Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }" for 250.
std::string reply_code_text(int code);

} // namespace quill::mail
