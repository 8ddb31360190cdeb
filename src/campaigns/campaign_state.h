// The campaign's life outside queueing and test sending: approving the final review, changing its recipient
// filters and repeat interval, pausing, cancelling, reusing it as a new draft and deleting it. Every command but
// the delete answers the campaign as it is afterwards; failures throw commands::UserError.
#pragma once

#include <cstdint>

#include "core/app_state.h"
#include "records/campaigns_args.h"
#include "records/campaigns_results.h"

namespace quill::campaigns {

// Only a running campaign is paused (its 'sending' deliveries go back to 'pending', with a 'paused' event); any
// other campaign is answered as it is, unchanged.
records::Campaign pause_campaign(const core::AppState& state, std::int64_t campaign_id);
// Every status but 'completed'; unsent deliveries are cancelled, sent, failed and suppressed ones kept.
records::Campaign cancel_campaign(const core::AppState& state, std::int64_t campaign_id);
// Any status but 'running'; the dependent rows go with it.
void delete_campaign(const core::AppState& state, std::int64_t campaign_id);
// A new draft with the content, audiences, rotation and attachments of any campaign; answers the new campaign.
records::Campaign reuse_campaign(const core::AppState& state, std::int64_t campaign_id);

// Needs a test send, a draft or reviewed campaign and at least one eligible recipient.
records::Campaign review_campaign(const core::AppState& state, std::int64_t campaign_id);
// 0 (no repeat) or 60 to 365 days in seconds.
records::Campaign set_campaign_repeat(const core::AppState& state, const records::SetCampaignRepeatInput& input);
// Only before the campaign was ever queued; a change returns it to draft without test and review.
records::Campaign set_campaign_recipient_filters(const core::AppState& state,
                                                 const records::SetCampaignRecipientFiltersInput& input);

} // namespace quill::campaigns
