// Result records of AI writing and of the analytics snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_writer.h"

namespace quill::commands {
// The forward declaration keeps the spec definition out of this header; a reference to an
// incomplete type is allowed as a return type.
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

struct AiEmailResult {
    // Plain text when `output_format` is "plain"; the key keeps its name for both.
    std::string html_content;
    std::string output_format;
    std::string provider;
    std::string model;

    static const commands::RecordSpec<AiEmailResult>& record_spec();
};

struct AnalyticsTrendPoint {
    std::string label;
    std::int64_t sessions = 0;
    std::int64_t active_users = 0;

    static const commands::RecordSpec<AnalyticsTrendPoint>& record_spec();
};

struct AnalyticsVisitors {
    // Both counts start at zero, so a split left unfilled reads 0 and 0, not as missing.
    std::int64_t new_visitors = 0;
    std::int64_t returning_visitors = 0;

    static const commands::RecordSpec<AnalyticsVisitors>& record_spec();
};

struct AnalyticsCampaignRow {
    std::string campaign;
    std::int64_t sessions = 0;
    std::int64_t active_users = 0;
    // A double, unlike the two counts above it, so a fractional value such as 2.5 is kept; an
    // integer field would cut it to 2.
    double key_events = 0;

    static const commands::RecordSpec<AnalyticsCampaignRow>& record_spec();
};

// A plain aggregate: inserting a member in the middle shifts the values of any positional brace
// initialiser, so look for those before changing the order.
struct AnalyticsSnapshot {
    std::string property_id;
    std::string period;
    std::string range_label;
    std::int64_t active_users_now = 0;
    std::int64_t active_users = 0;
    std::int64_t sessions = 0;
    std::int64_t page_views = 0;
    double key_events = 0;
    std::vector<AnalyticsTrendPoint> trend;
    // Held by value, so AnalyticsVisitors must be complete above, and the split is there with
    // zeros even when nothing sets it.
    AnalyticsVisitors visitors;
    std::vector<AnalyticsCampaignRow> campaigns;
    std::string fetched_at;

    static const commands::RecordSpec<AnalyticsSnapshot>& record_spec();
};

void write_json(commands::JsonWriter& w, const AiEmailResult& r);
void write_json(commands::JsonWriter& w, const AnalyticsTrendPoint& r);
void write_json(commands::JsonWriter& w, const AnalyticsVisitors& r);
void write_json(commands::JsonWriter& w, const AnalyticsCampaignRow& r);
void write_json(commands::JsonWriter& w, const AnalyticsSnapshot& r);

} // namespace quill::records
