// The campaign as the user sees it, read fresh from the database on every call: the campaign row with its live
// delivery counts, its audiences, its sending-account rotation and its attachment list. Nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/app_state.h"
#include "records/campaigns_results.h"
#include "storage/sqlite.h"

namespace quill::campaigns {

// Failures throw commands::UserError with the whole sentence; an unknown id is "Unable to read the campaign: "
// followed by the database layer's no-row text.
records::Campaign read_campaign(const std::filesystem::path& database_path, std::int64_t campaign_id);
records::Campaign read_campaign(storage::Connection& db, std::int64_t campaign_id);

// The rotation rows of one campaign, ascending by account id.
std::vector<records::CampaignSmtpSelection> load_campaign_smtp_accounts(storage::Connection& db,
                                                                        std::int64_t campaign_id);
// Attachment metadata (never the bytes), ascending by id.
std::vector<records::CampaignAttachment> list_campaign_attachments(storage::Connection& db, std::int64_t campaign_id);

// Every campaign, most recently updated first (campaigns changed in the same second in the database's order).
std::vector<records::Campaign> list_campaigns(const core::AppState& state);

} // namespace quill::campaigns
