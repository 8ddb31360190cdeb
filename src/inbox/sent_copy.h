// The Sent copy of a one-off message that has been sent: the local inbox row the inbox lists in its Sent folder,
// with its attachment bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail/models.h"
#include "storage/sqlite.h"

namespace quill::inbox {

inline constexpr std::string_view kSentMailbox = "QUILLSTONE_SENT";

struct SentCopy {
    std::int64_t account_id = 0;
    std::int64_t uid = 0;   // negative, so it never meets a server's UID
    std::string message_id; // without angle brackets
    std::string sender_name;
    std::string sender_email;
    std::string to_line;
    std::string cc_line;
    std::string subject;
    std::string received_at;
    std::string text_body;
    std::string html_body;
    std::string attachments_json; // the entries without row ids
    std::vector<mail::MailAttachment> attachments;
};

// Writes the Sent copy in one transaction (all of it or none). Never throws: answers the sentence of the step that
// failed, or nothing.
std::optional<std::string> save_sent_copy(storage::Connection& db, const SentCopy& copy);

} // namespace quill::inbox
