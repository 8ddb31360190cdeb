// Our SMTP client: one message over one fresh connection, every failure kept with its reply and step.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill::mail {

enum class SmtpSecurity { ImplicitTls, StartTls, None };

struct SmtpSettings {
    std::string host;
    std::uint16_t port = 0;
    SmtpSecurity security = SmtpSecurity::ImplicitTls;
    std::string username;
    std::string password;
    std::chrono::milliseconds timeout{30'000}; // connect, and every read and write
};

struct SmtpEnvelope {
    std::string from;
    std::vector<std::string> recipients;
};

enum class SmtpFailureKind {
    Transient,   // a 4xx reply
    Permanent,   // a 5xx reply
    Response,    // a reply that does not parse or does not fit the step
    Internal,    // the client cannot go on (no usable AUTH mechanism, unsafe input)
    Connection,  // resolving or connecting failed
    Network,     // reading or writing on the open connection failed
    Tls,         // handshake, certificate or STARTTLS failure
    Unencrypted, // a password would have been sent in clear to a host other than this computer
};

struct SmtpFailure {
    SmtpFailureKind kind = SmtpFailureKind::Internal;
    int code = 0;      // the reply code for Transient and Permanent
    std::string cause; // the server's reply text (control characters removed, capped) or the client's cause
    std::string step;  // the step it failed at, e.g. "RCPT TO"
    bool timed_out = false;

    // "permanent error (550): text", "Connection error: cause", ...
    std::string description() const;
    bool retryable() const;
};

struct SmtpAccepted {
    int code = 0; // the reply to the end of the message data
};

std::variant<SmtpAccepted, SmtpFailure> smtp_send(const SmtpSettings& settings, const SmtpEnvelope& envelope,
                                                  std::string_view message);

// The message as DATA carries it: CRLF line ends, lines that start with "." doubled, then the final ".".
std::string dot_stuff(std::string_view message);

// Server text fit for a user-facing sentence: control characters become spaces, at most `limit` bytes.
std::string sanitize_server_text(std::string_view text, std::size_t limit = 300);

} // namespace quill::mail
