// The values handed to the sending operation and its outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill::mail {

// The server a message goes through and the sender it speaks for: what sending needs of an account, password
// included. Callers build it from their own account record; the port and security mode are checked at send time,
// so a stored value the sender cannot use fails the send with its sentence.
struct SmtpServer {
    std::string host;
    std::int64_t port = 0;
    std::string security; // "ssl" or "tls", "starttls", "none": exactly, case-sensitive
    std::string username;
    std::string password;
    std::string from_email;
    std::string from_name;      // may be empty
    std::string reply_to_email; // may be empty: no Reply-To
};

// One attachment held in memory; a plain value, so copies carry their own bytes.
struct MailAttachment {
    std::string filename;
    std::string content_type; // a MIME type with optional parameters, e.g. "application/pdf"
    std::string data;         // the file's bytes
};

// One message to send; every text is UTF-8.
struct OutgoingEmail {
    std::string to_email;
    std::optional<std::string> recipient_name;
    std::vector<std::string> cc_emails;
    std::vector<std::string> bcc_emails; // envelope only, never a header
    std::string subject;
    std::string text_body; // always a part, even when empty
    std::string html_body; // a part only when it holds a non-whitespace character
    std::vector<MailAttachment> attachments;
    std::optional<std::string> message_id; // made by the builder when absent
    // Headers the program itself adds (the marks of an automatic answer), never texts from the page; names are
    // the program's own, values are written with control characters as spaces.
    std::vector<std::pair<std::string, std::string>> extra_headers;
};

struct SendFailure {
    std::string message; // one user-facing sentence
    bool retryable = false;
};

// Either the success text (naming the server's final reply code) or the failure.
struct SendResult {
    std::string success_text;
    std::optional<SendFailure> failure;
    bool ok() const { return !failure.has_value(); }
};

} // namespace quill::mail
