// The seven counts of the Dashboard page, read in one statement so that they agree with each other.
#pragma once

#include "core/app_state.h"
#include "records/core_results.h"

namespace quill::core {

records::DashboardSummary dashboard_summary(const AppState& state);

} // namespace quill::core
