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
    int first = code / 100, second = code / 10 % 10, third = code % 10;
    return std::string("Code { severity: ") + severity.at(static_cast<std::size_t>(first)) +
           ", category: " + category.at(static_cast<std::size_t>(second)) +
           ", detail: " + detail.at(static_cast<std::size_t>(third)) + " }";
}

SendResult send_email(const records::SmtpAccount& account, const std::string& password, const OutgoingEmail& email,
                      std::chrono::milliseconds step_timeout) {
    auto built = build_message(account, email);
    if (auto* failure = std::get_if<SendFailure>(&built)) return SendResult{{}, std::move(*failure)};
    const BuiltMessage& message = std::get<BuiltMessage>(built);

    SmtpSettings settings;
    if (account.security == "ssl" || account.security == "tls") {
        settings.security = SmtpSecurity::ImplicitTls;
    } else if (account.security == "starttls") {
        settings.security = SmtpSecurity::StartTls;
    } else if (account.security == "none") {
        settings.security = SmtpSecurity::None;
    } else {
        return failed("Unsupported SMTP security mode: " + account.security);
    }
    if (account.port < 1 || account.port > 65535) return failed("Invalid SMTP port: " + std::to_string(account.port));
    settings.host = account.host;
    settings.port = static_cast<std::uint16_t>(account.port);
    settings.username = account.username;
    settings.password = password;
    settings.timeout = step_timeout;

    auto sent = smtp_send(settings, SmtpEnvelope{message.envelope_from, message.recipients}, message.data);
    if (auto* failure = std::get_if<SmtpFailure>(&sent))
        return failed("SMTP delivery failed: " + failure->description(), failure->retryable());
    return SendResult{reply_code_text(std::get<SmtpAccepted>(sent).code), std::nullopt};
}

SendResult send_email_blocking(records::SmtpAccount account, std::string password, OutgoingEmail email) {
    return send_email(account, password, email);
}

} // namespace quill::mail
