// The Google Analytics 4 snapshot: one read-only picture of a property for a period, from four Data API reports
// run together after the service-account grant. Nothing is stored; every call asks afresh.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/endpoints.h"
#include "core/app_state.h"
#include "records/ai_results.h"

namespace quill::ai {

struct AnalyticsPeriod {
    std::string_view period;
    std::string_view date_dimension;
    std::string_view start_date;
    std::string_view range_label;
    int trend_row_limit;
};

// "hour", "day", "week" or "month", exactly; AiFailure "Choose Hourly, Day, Week, or Month for the Analytics
// report." otherwise.
const AnalyticsPeriod& analytics_period_spec(std::string_view period);

// The command: the settings (enabled?) and the stored service-account document, then the snapshot.
records::AnalyticsSnapshot get_google_analytics_snapshot(const core::AppState& state, const std::string& period,
                                                         const ServiceEndpoints& endpoints = built_in_endpoints());

records::AnalyticsSnapshot fetch_google_analytics_snapshot(std::string_view period, std::string_view property_id,
                                                           std::string_view service_account_json,
                                                           const ServiceEndpoints& endpoints = built_in_endpoints());

// The four request bodies, in the order campaigns, trend, visitors, realtime.
std::vector<nlohmann::json> analytics_report_bodies(const AnalyticsPeriod& period);

// Assembles the snapshot from the four answers (same order); missing members read as 0 or empty.
records::AnalyticsSnapshot assemble_snapshot(const AnalyticsPeriod& period, std::string_view property_id,
                                             const std::vector<nlohmann::json>& answers);

// The metric text at "/metricValues/<index>/value" as a number; 0 when missing, not a string, not a number or
// not finite.
double row_metric_value(const nlohmann::json& row, std::size_t index);
// Truncated toward zero and saturated at the range of the type.
std::int64_t metric_count(double value);

std::vector<records::AnalyticsTrendPoint> parse_analytics_trend_rows(const AnalyticsPeriod& period,
                                                                     const nlohmann::json& rows);

// "Mar 2025", "Week 09 · 2025", "Mar 7", "Mar 7, 09:00"; a value of another length, or one whose cut positions
// fall inside a character, is used unchanged.
std::string format_period_label(std::string_view period, std::string_view value);
// "01" to "12" give "Jan" to "Dec", anything else an empty text.
std::string_view month_abbreviation(std::string_view month);

} // namespace quill::ai
