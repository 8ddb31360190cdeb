/*
 * Sends one test mail through settings given by the caller, without reading or writing an account.
 * The input is checked first, then copied into a server description and handed to the transport.
 * Failures of both kinds, an exception and an outcome that says not sent, leave as UserError, so a
 * returned result means success.
 */
#include "accounts/smtp_tester.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "accounts/smtp_rules.h"
#include "commands/errors.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "mail/verification.h"

namespace quill::accounts {

namespace {

using commands::UserError;

// The password is only tested for being empty, since blanks may belong to it. Security must match
// one of the four words exactly, so "TLS" is refused.
bool complete_credentials(const records::TestSmtpCredentialsInput& in) {
    constexpr std::array<std::string_view, 4> kSecurity = {"ssl", "tls", "starttls", "none"};
    return !text::is_blank(in.host) && !text::is_blank(in.username) && !in.password.empty() && in.port >= 1 &&
           in.port <= 65535 && std::find(kSecurity.begin(), kSecurity.end(), in.security) != kSecurity.end();
}

} // namespace

records::SmtpTestResult test_smtp_credentials(const records::TestSmtpCredentialsInput& input,
                                              mail::Transport& transport) {
    if (!complete_credentials(input)) throw UserError("Enter complete and valid SMTP credentials.");
    const std::string from_email = mail::normalize_email_address(input.from_email);
    const std::string recipient = mail::normalize_email_address(input.recipient);
    if (!mail::has_valid_address_syntax(from_email, mail::AddressForm::address_only) ||
        !mail::has_valid_address_syntax(recipient, mail::AddressForm::address_only))
        throw UserError("Enter valid From and test recipient email addresses.");

    // Host and username are trimmed, but the password goes in as typed.
    mail::SmtpServer server;
    server.host = std::string(text::trim_white_space(input.host));
    server.port = input.port;
    server.security = input.security;
    server.username = std::string(text::trim_white_space(input.username));
    server.password = input.password;
    server.from_email = from_email;
    server.from_name = "Quillstone SMTP Tester";

    mail::SendOutcome sent;
    try {
        sent = mail::send_smtp_verification_code(transport, server, recipient, mail::kSmtpTestCode);
    } catch (const std::exception& e) {
        throw UserError(std::string("The SMTP tester stopped unexpectedly: ") + e.what());
    }
    // The input's provider plays no part, so "custom" selects the general login advice.
    if (!sent.sent) throw UserError(smtp_error_hint(sent.text, "custom"));
    return {true, sent.text};
}

} // namespace quill::accounts
