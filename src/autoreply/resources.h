// The files agents and rules own: copies of chosen files in the managed storage folder "auto-reply" beside the
// database, one folder per owner, each recorded as a row of auto_reply_resources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "records/autoreply_results.h"
#include "records/mail_args.h"

namespace quill::autoreply {

// The largest file of each kind, in bytes.
inline constexpr std::size_t kMaxKnowledgeBytes = 2u * 1024 * 1024;
inline constexpr std::size_t kMaxResourceAttachmentBytes = 20u * 1024 * 1024;

// The managed storage folder, created (0700, never through a link) when missing.
std::filesystem::path auto_reply_storage_dir(const std::filesystem::path& database);

// Validates, copies and records one chosen file; the copy's name starts with the clock's time in microseconds.
records::AutoReplyResource import_auto_reply_resource_file(const std::filesystem::path& database,
                                                           std::string_view owner_type, std::int64_t owner_id,
                                                           std::string_view file_path, std::string_view kind,
                                                           const core::Clock& clock = core::system_clock());

// The owner's resources by kind, then display name, in binary order; disabled ones too.
std::vector<records::AutoReplyResource> list_auto_reply_resources(const std::filesystem::path& database,
                                                                  std::string_view owner_type, std::int64_t owner_id);

// The owner's enabled attachments that the selection names (display names, without regard to case) or lists by
// id, as the individual send takes them; all of the selection, or a failure.
std::vector<records::CampaignAttachmentInput> load_reply_attachments(const std::filesystem::path& database,
                                                                     std::string_view owner_type, std::int64_t owner_id,
                                                                     const std::vector<std::string>& selected_names,
                                                                     const std::vector<std::int64_t>& selected_ids);

// Removes the row (and the id from its rule's attachment list) in one transaction, then the copy. A missing id is
// no error.
void delete_auto_reply_resource(const std::filesystem::path& database, std::int64_t resource_id);

// Deletes the owner's resources one by one in list order; the first failure ends it.
void delete_owner_resources(const std::filesystem::path& database, std::string_view owner_type, std::int64_t owner_id);

// The content type an attachment goes out with, from its copy's extension.
std::string_view attachment_content_type(const std::filesystem::path& stored_path);

} // namespace quill::autoreply
