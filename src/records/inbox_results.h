// Result records of the inbox commands, and the attachment summary kept as JSON in each stored message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/json_writer.h"

namespace quill::commands {
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// A receive account, identified by the sending account it belongs to; the password is never part of it.
struct ImapAccount {
    std::int64_t smtp_account_id = 0;
    std::string account_name;
    std::string email;
    std::string host;
    std::int64_t port = 0;
    std::string security;
    std::string username;
    std::string mailbox;
    bool use_smtp_password = false;
    bool enabled = false;
    std::optional<std::string> last_synced_at;
    std::optional<std::string> last_error;
    std::int64_t unread_count = 0;
    std::int64_t total_count = 0;

    static const commands::RecordSpec<ImapAccount>& record_spec();
};

// One attachment entry of a stored message, written into and read back from the message row with the same keys.
struct IncomingAttachment {
    // The stored attachment holding the bytes; empty when they are not stored.
    std::optional<std::int64_t> id;
    std::string filename;
    std::string content_type;
    std::int64_t size_bytes = 0;
    std::string content_id;
    bool is_inline = false;
    bool is_available = false;

    // `filename`, `contentType` and `sizeBytes` are required; the rest fall back to null, "" and false.
    static const commands::RecordSpec<IncomingAttachment>& record_spec();
};

// The stored attachment list of a message; empty when the text is not a JSON array of valid entries, since one
// bad entry makes the whole summary untrustworthy.
std::vector<IncomingAttachment> incoming_attachments_from_stored(std::string_view stored);

struct IncomingEmail {
    std::int64_t id = 0;
    std::int64_t smtp_account_id = 0;
    std::string account_name;
    std::string account_email;
    std::string mailbox;
    std::int64_t uid = 0;
    std::string message_id;
    std::string sender_name;
    std::string sender_email;
    std::string to_line;
    std::string cc_line;
    std::string subject;
    std::string received_at;
    std::string snippet;
    std::string text_body;
    std::string html_body;
    std::vector<IncomingAttachment> attachments;
    bool is_read = false;
    bool is_starred = false;
    std::string local_folder;
    bool is_important = false;
    bool is_pinned = false;

    static const commands::RecordSpec<IncomingEmail>& record_spec();
};

struct InboxFolderCounts {
    std::int64_t inbox = 0;
    std::int64_t starred = 0;
    std::int64_t all_mail = 0;
    std::int64_t drafts = 0;
    std::int64_t important = 0;
    std::int64_t sent = 0;
    std::int64_t spam = 0;
    std::int64_t trash = 0;

    static const commands::RecordSpec<InboxFolderCounts>& record_spec();
};

struct AttachmentContent {
    std::int64_t id = 0;
    std::string filename;
    std::string content_type;
    std::int64_t size_bytes = 0;
    std::string base64_data;

    static const commands::RecordSpec<AttachmentContent>& record_spec();
};

struct ImapSyncResult {
    std::int64_t accounts_synced = 0;
    std::int64_t messages_received = 0;
    std::int64_t failed_accounts = 0;

    static const commands::RecordSpec<ImapSyncResult>& record_spec();
};

void write_json(commands::JsonWriter& w, const ImapAccount& r);
void write_json(commands::JsonWriter& w, const IncomingAttachment& r);
void write_json(commands::JsonWriter& w, const IncomingEmail& r);
void write_json(commands::JsonWriter& w, const InboxFolderCounts& r);
void write_json(commands::JsonWriter& w, const AttachmentContent& r);
void write_json(commands::JsonWriter& w, const ImapSyncResult& r);

} // namespace quill::records
