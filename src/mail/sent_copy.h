// The local records of a one-off message that has been sent: the usage event that counts it against the account's
// daily limits, and the Sent copy the inbox lists, with its attachment bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mail/models.h"

namespace quill::mail {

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
    std::vector<MailAttachment> attachments;
};

// Writes the usage event on its own first, so that a failing Sent copy never loses the count of a message that
// went out, then the Sent copy in one transaction (all of it or none). Never throws: answers the sentences of the
// records that could not be written, joined by a space, or nothing.
std::optional<std::string> record_sent_message(const std::filesystem::path& database_path, const SentCopy& copy);

} // namespace quill::mail
