// The files of a one-off message: from the Base64 text the front end sends to attachments in memory, and the
// entries of the local Sent copy that describe them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/models.h"
#include "records/inbox_results.h"
#include "records/mail_args.h"

namespace quill::mail {

// 20 MiB per file and 25 MiB per message, decoded; the sentences call them "20 MB" and "25 MB".
inline constexpr std::size_t kMaxAttachmentBytes = 20u * 1024 * 1024;
inline constexpr std::size_t kMaxAttachmentsTotalBytes = 25u * 1024 * 1024;

// The last component of `filename` read as a Windows path ("\" and "/" separate, a drive or share prefix and
// "." components are passed over), trimmed; nothing when there is none, it is "..", or it is empty.
std::optional<std::string> attachment_file_name(std::string_view filename);

// Decodes every attachment in order, keeping one running total; the first unusable item ends it with its
// sentence (commands::UserError). The sizes are judged from the Base64 length before any decoding, so an
// oversized file is refused without being decoded.
std::vector<MailAttachment> collect_outgoing_attachments(const std::vector<records::CampaignAttachmentInput>& items);

// One Sent-copy entry per attachment, in order: no row id yet and not available.
std::vector<records::IncomingAttachment> to_sent_copy_attachments(const std::vector<MailAttachment>& attachments);

} // namespace quill::mail
