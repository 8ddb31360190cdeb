// Saving a campaign draft with its rotation, audiences and attached files. A campaign that was ever queued is an
// immutable snapshot and is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "records/campaigns_args.h"
#include "records/campaigns_results.h"

namespace quill::campaigns {

inline constexpr std::int64_t kMaxAttachmentBytes = 20LL * 1024 * 1024;
inline constexpr std::int64_t kMaxAttachmentsBytes = 25LL * 1024 * 1024;

// The file name alone of `name` read as a Windows path (drive and folders dropped, "." components ignored),
// trimmed; none when nothing usable is left (blank, a bare separator, or a path that ends in "..").
std::optional<std::string> clean_attachment_filename(std::string_view name);

// Validates the whole input before touching the database, then writes everything in one transaction; throws
// commands::UserError with the sentence.
records::Campaign save_campaign(const core::AppState& state, const records::SaveCampaignInput& input);

} // namespace quill::campaigns
