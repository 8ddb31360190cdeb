// Builds the MIME message of one outgoing e-mail with GMime, and its SMTP envelope.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "mail/models.h"

namespace quill::mail {

struct BuiltMessage {
    std::string data; // the whole message, CRLF line ends, not yet dot-stuffed
    std::string envelope_from;
    std::vector<std::string> recipients; // To, then Cc, then Bcc
};

// The sender's From, Reply-To and the Message-ID domain come from `server`; subject and bodies are taken as
// given apart from control characters in headers, which become spaces.
std::variant<BuiltMessage, SendFailure> build_message(const SmtpServer& server, const OutgoingEmail& email);

// A MIME type with optional parameters ("type/subtype; name=value"); the reason when it does not parse.
std::optional<std::string> content_type_error(const std::string& content_type);

} // namespace quill::mail
