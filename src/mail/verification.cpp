/*
 * Builds the verification-code mail and sends it through a transport, reducing the result to a
 * flag and one text. Every sending route ends in the overload that takes a Transport; the others
 * supply an SMTP transport, owned inputs or the fixed test code.
 */
#include "mail/verification.h"

namespace quill::mail {

// The ten minutes are wording only and stand in both bodies, so a changed lifetime has to be
// changed in each of them.
OutgoingEmail make_verification_email(const std::string& recipient, const std::string& code) {
    OutgoingEmail email;
    email.to_email = recipient;
    email.subject = "Your Quillstone SMTP verification code";
    email.text_body = "Your Quillstone SMTP verification code is " + code + ". It expires in 10 minutes.";
    email.html_body = "<div style=\"font-family:Arial,sans-serif;color:#20163d\">"
                      "<h2 style=\"color:#563a9c\">Verify this sending account</h2>"
                      "<p>Your Quillstone verification code is:</p>"
                      "<p style=\"font-size:28px;font-weight:700;letter-spacing:6px;color:#8b5dff\">" +
                      code +
                      "</p>"
                      "<p>This code expires in 10 minutes.</p>"
                      "</div>";
    return email;
}

SendOutcome send_smtp_verification_code(Transport& transport, const SmtpServer& server, const std::string& recipient,
                                        const std::string& code) {
    SendResult result = transport.send(server, make_verification_email(recipient, code));
    if (result.failure) return SendOutcome{false, std::move(result.failure->message)};
    return SendOutcome{true, std::move(result.success_text)};
}

SendOutcome send_smtp_verification_code(const SmtpServer& server, const std::string& recipient, const std::string& code,
                                        std::chrono::milliseconds step_timeout) {
    // Lives for this one call, which is enough because the send blocks until it has an outcome.
    SmtpTransport transport(step_timeout);
    return send_smtp_verification_code(transport, server, recipient, code);
}

// Taken by value, so the task still has its inputs after the caller has returned.
SendOutcome send_verification_code_blocking(SmtpServer server, std::string recipient, std::string code) {
    return send_smtp_verification_code(server, recipient, code);
}

SendOutcome run_smtp_test_blocking(SmtpServer server, std::string recipient) {
    return send_smtp_verification_code(server, recipient, kSmtpTestCode);
}

} // namespace quill::mail
