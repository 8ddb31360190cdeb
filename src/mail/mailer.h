// The one road by which the program sends mail: build the message, send it over a fresh connection.
#pragma once

#include <chrono>
#include <string>

#include "mail/models.h"
#include "mail/transport.h"

namespace quill::mail {

constexpr std::chrono::milliseconds kSmtpStepTimeout{30'000};

// The program's transport: our SMTP client, one fresh connection per message, network input and output bounded
// by `step_timeout` per SMTP step. It keeps no state between sends.
class SmtpTransport : public Transport {
  public:
    explicit SmtpTransport(std::chrono::milliseconds step_timeout = kSmtpStepTimeout) : step_timeout_(step_timeout) {}

    SendResult send(const SmtpServer& server, const OutgoingEmail& email) override;

  private:
    std::chrono::milliseconds step_timeout_;
};

// Blocking: sends through SmtpTransport. Run it on the task pool.
SendResult send_email(const SmtpServer& server, const OutgoingEmail& email,
                      std::chrono::milliseconds step_timeout = kSmtpStepTimeout);

// The unit of blocking work for the pool: it owns its inputs, so the awaiting caller keeps nothing it touches.
SendResult send_email_blocking(SmtpServer server, OutgoingEmail email);

// "Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }" for 250.
std::string reply_code_text(int code);

} // namespace quill::mail
