// The local inbox in the database: the message list and folder counts the Inbox page reads, the stored bytes of
// attachments, and the attachment summaries kept in each message row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inbox/parsed_message.h"
#include "records/inbox_results.h"

namespace quill::inbox {

// The eight InboxView names; `all`, `starred` and `important` are filters, the rest stored InboxFolder values.
bool is_inbox_view(const std::string& name);
bool is_inbox_folder(const std::string& name);

records::IncomingAttachment make_incoming_attachment(const ParsedAttachment& parsed,
                                                     std::optional<std::int64_t> stored_id);

// At most 250 messages of `view`, pinned first, newest first. `search` is already trimmed and lower-cased.
std::vector<records::IncomingEmail> list_inbox_messages(const std::filesystem::path& database,
                                                        std::optional<std::int64_t> account_id,
                                                        const std::string& search, bool unread_only,
                                                        const std::string& view);

records::InboxFolderCounts count_inbox_folders(const std::filesystem::path& database,
                                               std::optional<std::int64_t> account_id);

struct StoredAttachment {
    std::string filename;
    std::string content_type;
    std::string data;
};
StoredAttachment read_incoming_attachment(const std::filesystem::path& database, std::int64_t attachment_id);

} // namespace quill::inbox
