// Feedback outside the database: the desktop notices of a campaign that starts or ends a run, and the event that
// tells the page that contacts may have changed in the background. None of them ever fails: whatever is missing
// (the database, the setting, the notification service, an open page) only means less is seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/notifier.h"
#include "inbox/sync_command_hooks.h"

namespace quill::delivery {

// The campaign row and the outcome counts over all its delivery rows, as the completion notice reports them.
struct CampaignRunSummary {
    std::string name;
    std::string status;
    std::optional<std::string> completed_at;
    std::int64_t repeat_after_seconds = 0;
    std::int64_t successful = 0;
    std::int64_t failed = 0;
    std::int64_t suppressed = 0;
};

core::Notice campaign_started_notice(std::string_view campaign_name);
// None when the run ended without completing (paused for limits, paused or cancelled by the user).
std::optional<core::Notice> campaign_completed_notice(const CampaignRunSummary& summary);

// Shown only while notifications are switched on in the settings.
void notify_campaign_started(const core::AppState& state, std::int64_t campaign_id);
void notify_campaign_completed(const core::AppState& state, std::int64_t campaign_id);

// The contacts-changed event is the mailbox synchronisation's; the sending loop tells the page the same way.
using inbox::emit_contacts_changed;

} // namespace quill::delivery
