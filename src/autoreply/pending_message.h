// One cached message waiting for an automatic reply, as the decisions about it read it.
#pragma once

#include <cstdint>
#include <string>

namespace quill::autoreply {

// Every text is as stored at synchronisation and never null; a header that was absent is empty.
struct PendingMessage {
    std::int64_t id = 0;              // incoming_emails.id
    std::int64_t smtp_account_id = 0; // the account whose mailbox received it
    std::string sender_name;
    std::string sender_email;
    std::string subject;
    std::string text_body;
    std::string html_body;
    std::string auto_submitted;
    std::string precedence;
    // Headers by which automated senders, lists and out-of-office robots mark their mail.
    std::string return_path;
    std::string list_id;
    std::string list_unsubscribe;
    std::string auto_response_suppress; // X-Auto-Response-Suppress
    // The sender's contact language, or empty when the sender is no known contact.
    std::string language;
    // Its Message-ID and References as stored, for the answer's In-Reply-To and References.
    std::string message_id;
    std::string reference_ids;
    // STOP processing recorded an unsubscribe for it.
    bool unsubscribe_requested = false;
};

} // namespace quill::autoreply
