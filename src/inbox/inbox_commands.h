// The synchronous commands on the local inbox: list, count, mark and move, block a sender, read and save stored
// attachments. None of them talks to a mail server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/inbox_args.h"
#include "records/inbox_results.h"

namespace quill::inbox {

std::vector<records::IncomingEmail> list_incoming_emails(const std::filesystem::path& database,
                                                         std::optional<std::int64_t> account_id,
                                                         const std::string& search, bool unread_only,
                                                         const std::string& folder);
void update_incoming_email(const std::filesystem::path& database, const records::UpdateIncomingEmailInput& input);
// The number of messages moved to spam.
std::int64_t block_inbox_sender(const std::filesystem::path& database, const std::string& sender_email);
records::AttachmentContent get_incoming_attachment_content(const std::filesystem::path& database,
                                                           std::int64_t attachment_id);
// The path written.
std::string save_incoming_attachment(const std::filesystem::path& database, std::int64_t attachment_id,
                                     const std::string& output_path);

} // namespace quill::inbox
