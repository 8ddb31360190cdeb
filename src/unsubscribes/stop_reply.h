// STOP replies: a cached incoming message that answers campaign mail with nothing but "STOP" unsubscribes the
// contact, stops the contact's queued mail and is recorded against the campaign delivery it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::storage {
class Connection;
}

namespace quill::unsubscribes {

// One cached incoming message, as the mailbox synchronisation hands it over; an absent header is empty text.
struct UnsubscribeReply {
    std::string sender_email;
    std::string message_id;
    std::string in_reply_to;
    std::string reference_ids;
    std::string auto_submitted;
    std::string precedence;
    std::string text_body;
    std::string html_body;
    std::int64_t incoming_email_id = 0;
    std::int64_t smtp_account_id = 0;
    bool has_text_body = false;
};

// Both false for every message that is left alone.
struct UnsubscribeReplyOutcome {
    bool contacts_changed = false;
    bool recorded = false;
};

struct AttributedDelivery {
    std::int64_t delivery_id = 0;
    std::int64_t campaign_id = 0;
    std::int64_t contact_id = 0;
};

// Decides whether the message is a standalone STOP reply and records it on `connection`, inside the caller's
// transaction. The writes of one message sit under a savepoint of their own: when one of them fails, that
// message's writes are undone alone and the failure (a commands::UserError with an "Unable to ...: " sentence) is
// left for the caller to report, so that the rest of its pass can go on.
UnsubscribeReplyOutcome process_unsubscribe_reply(storage::Connection& connection, const UnsubscribeReply& reply);

// The Message-IDs that In-Reply-To and then References name, without brackets or quotes, ASCII lower-cased, each
// once, in the order they are tried.
std::vector<std::string> collect_referenced_message_ids(std::string_view in_reply_to, std::string_view reference_ids);

// The newest successful delivery of the last 180 days to `normalised_sender` through the receiving account.
std::optional<AttributedDelivery> find_recent_delivery_for_sender(storage::Connection& connection,
                                                                  const std::string& normalised_sender,
                                                                  std::int64_t smtp_account_id);

bool campaign_unsubscribe_enabled(storage::Connection& connection, std::int64_t campaign_id);

// What the sender wrote above the quoted material, as one line; exposed for its tests.
std::string reply_text_of(const UnsubscribeReply& reply);
bool is_standalone_stop(std::string_view reply_text);

} // namespace quill::unsubscribes
