// Reading the rows of the Data API's answers: metric values, counts and the trend's labels.
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "ai/analytics_snapshot.h"
#include "ai/json_text.h"

namespace quill::ai {
namespace {

bool is_continuation_byte(char c) {
    // In UTF-8 every byte of a character after its first has the form 10xxxxxx.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// True when no cut position falls inside a multi-byte character.
bool cuts_on_characters(std::string_view value, std::initializer_list<std::size_t> cuts) {
    // A cut at or past the end splits nothing, so it passes.
    for (const std::size_t cut : cuts)
        if (cut < value.size() && is_continuation_byte(value[cut])) return false;
    return true;
}

std::string_view without_leading_zeros(std::string_view day) {
    while (!day.empty() && day.front() == '0')
        day.remove_prefix(1);
    return day;
}

} // namespace

// A missing, malformed, partly numeric or non-finite value counts as 0, so one bad cell does not
// lose the report: "12.5" gives 12.5, "12x" gives 0.
double row_metric_value(const nlohmann::json& row, std::size_t index) {
    const std::string* text = string_at(row, "/metricValues/" + std::to_string(index) + "/value");
    if (!text) return 0;
    double value = 0;
    // from_chars reads the C locale's form whatever the process locale is.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) return 0;
    return value;
}

std::int64_t metric_count(double value) {
    using Limits = std::numeric_limits<std::int64_t>;
    // NaN fails both comparisons below and would reach the cast, which is undefined for values the
    // integer cannot hold.
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double; anything from there on does not fit.
    if (value >= 9223372036854775808.0) return Limits::max();
    if (value <= -9223372036854775808.0) return Limits::min();
    return static_cast<std::int64_t>(value); // truncates toward zero
}

std::string_view month_abbreviation(std::string_view month) {
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Checking the characters first keeps the number between 00 and 19; 00 and 13 to 19 then give
    // an empty name in the range test.
    if (month.size() != 2 || month[0] < '0' || month[0] > '1' || month[1] < '0' || month[1] > '9') return "";
    const int number = (month[0] - '0') * 10 + (month[1] - '0');
    return number >= 1 && number <= 12 ? kMonths[number - 1] : "";
}

// Labels are cut by byte position, and a value whose length does not fit the period is returned
// unchanged. Month 202403 becomes "Mar 2024", week 202409 "Week 09 · 2024", day 20240305 "Mar 5"
// and hour 2024030514 "Mar 5, 14:00".
std::string format_period_label(std::string_view period, std::string_view value) {
    const std::string unchanged(value);
    // 4, 6 and 8 are the only inner positions where the code below cuts; splitting a character
    // there would leave invalid UTF-8 in the label.
    if (!cuts_on_characters(value, {4, 6, 8})) return unchanged;
    const auto part = [&](std::size_t from, std::size_t length) { return std::string(value.substr(from, length)); };
    if (period == "month" && value.size() == 6)
        return std::string(month_abbreviation(value.substr(4, 2))) + " " + part(0, 4);
    if (period == "week" && value.size() == 6) return "Week " + part(4, 2) + " \xc2\xb7 " + part(0, 4);
    if (period == "day" && value.size() == 8)
        return std::string(month_abbreviation(value.substr(4, 2))) + " " +
               std::string(without_leading_zeros(value.substr(6, 2)));
    if (period == "hour" && value.size() == 10)
        return std::string(month_abbreviation(value.substr(4, 2))) + " " +
               std::string(without_leading_zeros(value.substr(6, 2))) + ", " + part(8, 2) + ":00";
    return unchanged;
}

std::vector<records::AnalyticsTrendPoint> parse_analytics_trend_rows(const AnalyticsPeriod& period,
                                                                     const nlohmann::json& rows) {
    std::vector<records::AnalyticsTrendPoint> points;
    if (!rows.is_array()) return points;
    for (const auto& row : rows) {
        const std::string* value = string_at(row, "/dimensionValues/0/value");
        // A row without its date cannot be placed on the trend and is skipped; a row lacking
        // metrics stays, with zeros.
        if (!value) continue;
        records::AnalyticsTrendPoint point;
        point.label = format_period_label(period.period, *value);
        // Metric positions follow the trend request, which asks for sessions first and active
        // users second.
        point.sessions = metric_count(row_metric_value(row, 0));
        point.active_users = metric_count(row_metric_value(row, 1));
        points.push_back(std::move(point));
    }
    // The hourly report is fetched newest first; the page shows time running left to right.
    if (period.period == "hour") std::reverse(points.begin(), points.end());
    return points;
}

} // namespace quill::ai
