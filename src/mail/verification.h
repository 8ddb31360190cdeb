// The verification-code message that proves a sending account can deliver, and the credential test.
#pragma once

#include <chrono>
#include <string>

#include "mail/mailer.h"
#include "mail/models.h"
#include "records/accounts_results.h"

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

// Blocking (see send_email).
SendOutcome send_smtp_verification_code(const records::SmtpAccount& account, const std::string& password,
                                        const std::string& recipient, const std::string& code,
                                        std::chrono::milliseconds step_timeout = kSmtpStepTimeout);

// Units of blocking work for the pool; each owns its inputs.
SendOutcome send_verification_code_blocking(records::SmtpAccount account, std::string password, std::string recipient,
                                            std::string code);
SendOutcome run_smtp_test_blocking(records::SmtpAccount account, std::string password, std::string recipient);

} // namespace quill::mail
