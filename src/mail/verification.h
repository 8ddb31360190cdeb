// The verification-code message that proves a sending account can deliver, and the credential test.
#pragma once

#include <chrono>
#include <string>

#include "mail/mailer.h"
#include "mail/models.h"
#include "mail/transport.h"

namespace quill::mail {

// The code the credential tester sends in place of a real one.
inline constexpr const char* kSmtpTestCode = "SMTP-TEST";

// The message for `code`, from the account itself to `recipient`; the code is inserted unchanged.
OutgoingEmail make_verification_email(const std::string& recipient, const std::string& code);

// Either the success text of the send or its failure sentence.
struct SendOutcome {
    bool sent = false;
    std::string text;
};

// Blocking (see send_email): through `transport`, or through our SMTP client.
SendOutcome send_smtp_verification_code(Transport& transport, const SmtpServer& server, const std::string& recipient,
                                        const std::string& code);
SendOutcome send_smtp_verification_code(const SmtpServer& server, const std::string& recipient, const std::string& code,
                                        std::chrono::milliseconds step_timeout = kSmtpStepTimeout);

// Units of blocking work for the pool; each owns its inputs.
SendOutcome send_verification_code_blocking(SmtpServer server, std::string recipient, std::string code);
SendOutcome run_smtp_test_blocking(SmtpServer server, std::string recipient);

} // namespace quill::mail
