// The seven counts of the Dashboard page, read in one statement so that they agree with each other.
#pragma once

#include <cstdint>

#include "core/app_state.h"

namespace quill::commands {
class JsonWriter;
}

namespace quill::core {

struct DashboardSummary {
    std::int64_t smtp_accounts = 0;
    std::int64_t verified_smtp_accounts = 0;
    std::int64_t email_lists = 0;
    std::int64_t active_contacts = 0;
    std::int64_t draft_campaigns = 0;
    std::int64_t running_campaigns = 0;
    std::int64_t sent_this_month = 0;
};
void write_json(commands::JsonWriter &w, const DashboardSummary &r);

DashboardSummary dashboard_summary(const AppState &state);

} // namespace quill::core
