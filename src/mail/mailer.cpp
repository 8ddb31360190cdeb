/*
 * Turns a server record and an email into one SMTP delivery and reports the outcome as a
 * SendResult. Both free sending functions end in SmtpTransport::send, which builds the message,
 * checks the security mode and port, and only then makes the network call. Each step returns early
 * on failure, so nothing goes on the wire until those checks have passed. The server's final reply
 * code becomes the success text through reply_code_text.
 */
#include "mail/mailer.h"

#include <array>

#include "mail/message_builder.h"
#include "mail/smtp_client.h"

namespace quill::mail {

namespace {

SendResult failed(std::string message, bool retryable = false) {
    return SendResult{{}, SendFailure{std::move(message), retryable}};
}

} // namespace

std::string reply_code_text(int code) {
    static constexpr std::array<const char*, 6> severity = {"",
                                                            "",
                                                            "PositiveCompletion",
                                                            "PositiveIntermediate",
                                                            "TransientNegativeCompletion",
                                                            "PermanentNegativeCompletion"};
    static constexpr std::array<const char*, 6> category = {"Syntax",       "Information",  "Connections",
                                                            "Unspecified3", "Unspecified4", "MailSystem"};
    static constexpr std::array<const char*, 10> detail = {"Zero", "One", "Two",   "Three", "Four",
                                                           "Five", "Six", "Seven", "Eight", "Nine"};
    // Each digit indexes its own table: 421 splits into 4, 2 and 1, giving
    // TransientNegativeCompletion, Connections and One. The at() calls throw std::out_of_range for
    // a first or second digit above 5.
    int first = code / 100, second = code / 10 % 10, third = code % 10;
    return std::string("Code { severity: ") + severity.at(static_cast<std::size_t>(first)) +
           ", category: " + category.at(static_cast<std::size_t>(second)) +
           ", detail: " + detail.at(static_cast<std::size_t>(third)) + " }";
}

SendResult SmtpTransport::send(const SmtpServer& server, const OutgoingEmail& email) {
    auto built = build_message(server, email);
    // Build failures pass through unchanged, keeping the builder's sentence and its retryable
    // flag.
    if (auto* failure = std::get_if<SendFailure>(&built)) return SendResult{{}, std::move(*failure)};
    const BuiltMessage& message = std::get<BuiltMessage>(built);

    SmtpSettings settings;
    if (server.security == "ssl" || server.security == "tls") {
        settings.security = SmtpSecurity::ImplicitTls;
    } else if (server.security == "starttls") {
        settings.security = SmtpSecurity::StartTls;
    } else if (server.security == "none") {
        settings.security = SmtpSecurity::None;
    } else {
        return failed("Unsupported SMTP security mode: " + server.security);
    }
    // The range check comes before the narrowing cast: 65561 would otherwise wrap to 25 in sixteen
    // bits.
    if (server.port < 1 || server.port > 65535) return failed("Invalid SMTP port: " + std::to_string(server.port));
    settings.host = server.host;
    settings.port = static_cast<std::uint16_t>(server.port);
    settings.username = server.username;
    settings.password = server.password;
    settings.timeout = step_timeout_;

    auto sent = smtp_send(settings, SmtpEnvelope{message.envelope_from, message.recipients}, message.data);
    // The client decides whether another try makes sense, so its retryable verdict is carried
    // over; the failures for mode and port above default to false.
    if (auto* failure = std::get_if<SmtpFailure>(&sent))
        return failed("SMTP delivery failed: " + failure->description(), failure->retryable());
    return SendResult{reply_code_text(std::get<SmtpAccepted>(sent).code), std::nullopt};
}

SendResult send_email(const SmtpServer& server, const OutgoingEmail& email, std::chrono::milliseconds step_timeout) {
    return SmtpTransport(step_timeout).send(server, email);
}

SendResult send_email_blocking(SmtpServer server, OutgoingEmail email) {
    return send_email(server, email);
}

} // namespace quill::mail
