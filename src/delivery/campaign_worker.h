// Starting and ending a campaign's sending task, and the tray's sending state that follows them.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/app_state.h"

namespace quill::delivery {

inline constexpr std::string_view kRegistryUnavailable = "Unable to access the campaign worker registry.";

// Registers the campaign and starts its sending task, unless one is registered already (then nothing happens and
// the call succeeds). Returns at once; the task runs the body of `state.campaign_tasks` and, at its end, leaves
// the registry and lowers the sending count. Throws commands::UserError with kRegistryUnavailable when the state
// has no registry or task runner, or "Unable to start the campaign's sending task: " and the cause when no task
// can be started (the campaign is then not left registered).
void start_campaign_worker(const core::AppState& state, std::int64_t campaign_id);

// Raises (starting) or lowers the sending count, never below zero, and shows the count on the tray if there is
// one. Never fails.
void set_tray_sending_state(const core::AppState& state, bool starting);

// Whether the campaign's stored status is 'running'; false when it cannot be read.
bool campaign_is_running(const core::AppState& state, std::int64_t campaign_id);

} // namespace quill::delivery
