// The checks a sibling product's document passes before it is mailed: the message's fields, then each generated
// PDF file in the approved folder. A failure is the one sentence the sibling product shows for that message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mail/models.h"
#include "records/sibling_requests.h"

namespace quill::bridge {

inline constexpr std::uint64_t kMaxPdfBytes = 20u * 1048576u;
inline constexpr std::uint64_t kMaxMessagePdfBytes = 25u * 1048576u;

// The first message test that fails, in the order the sibling product expects; none when all pass.
std::optional<std::string> message_fault(const records::IntegrationMessage& message);

// The attachment's name as a Windows path's last component (separators "\" and "/"); none when it has none.
std::optional<std::string> attachment_file_name(std::string_view file_name);

// Reads one attachment for the message: its checks in order, the size added to `message_total`. Throws
// commands::UserError with the attachment's sentence.
mail::MailAttachment read_pdf_attachment(const records::IntegrationAttachment& attachment,
                                         const std::filesystem::path& approved_folder, std::uint64_t& message_total);

// Throws commands::UserError when a PDF that the attachment names inside the approved folder is a regular file
// that is not the user's own (another user owns it, or a group or other user may write to it). Any other fault is
// left to read_pdf_attachment, which refuses that message alone.
void check_attachment_owner(const records::IntegrationAttachment& attachment,
                            const std::filesystem::path& approved_folder);

// Whether the text holds a C0 control or U+007F, which must never reach a header.
bool has_control_character(std::string_view text);

} // namespace quill::bridge
