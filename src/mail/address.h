// Address parsing for headers and the SMTP envelope.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace quill::mail {

struct Mailbox {
    std::string address; // as given, with an internationalised domain in its ASCII (IDNA) form
    std::optional<std::string> name;
};

// Parses `address` as a bare address, exactly as given (no trimming). A display name is attached only when
// `name`, trimmed, is not empty; it is then kept untrimmed. On failure: the sentence
// "Invalid email address <address>: <reason>".
std::variant<Mailbox, std::string> parse_mailbox(const std::string& address,
                                                 const std::optional<std::string>& name = std::nullopt);

// True when `text` holds a character other than ASCII white space.
bool has_non_whitespace(const std::string& text);
std::string trim_ascii(const std::string& text);

} // namespace quill::mail
