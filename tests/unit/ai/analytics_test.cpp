/*
 * Follows an analytics report from its period word to the finished snapshot, without any network.
 * The period's spec shapes four request bodies; assemble_snapshot() takes the four answers in that
 * same order (campaigns, trend, visitors, realtime) and reads their metrics by position, so a
 * change to a body's metric order has to be matched in the reading. The answers here are JSON
 * built by hand, mostly with row(). Unknown period words throw AiFailure, while missing or
 * malformed values in an answer read as zero or drop their row.
 */
#include "ai/analytics_snapshot.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai_failure.h"
#include "ai/json_text.h"

namespace quill::ai {
namespace {

using Json = nlohmann::json;

// Takes Json rather than text so that a value of any type can be put in. Both arrays are created
// up front: a row without dimensions then holds an empty list instead of null.
Json row(std::initializer_list<Json> dimensions, std::initializer_list<Json> metrics) {
    Json out = {{"dimensionValues", Json::array()}, {"metricValues", Json::array()}};
    for (const auto& d : dimensions)
        out["dimensionValues"].push_back({{"value", d}});
    for (const auto& m : metrics)
        out["metricValues"].push_back({{"value", m}});
    return out;
}

// The word is neither trimmed nor lower-cased before it is compared, so "Day" and " day" fail just
// like an unknown word.
TEST(AnalyticsPeriods, ExactWordsOnly) {
    EXPECT_EQ(analytics_period_spec("hour").date_dimension, "dateHour");
    EXPECT_EQ(analytics_period_spec("month").range_label, "Last 12 months");
    for (const char* period : {"Day", " day", "hourly", ""}) {
        try {
            analytics_period_spec(period);
            // Reached only if nothing was thrown; an exception of another type passes the catch
            // and fails the test as well.
            ADD_FAILURE() << period;
        } catch (const AiFailure& e) {
            EXPECT_EQ(e.sentence(), "Choose Hourly, Day, Week, or Month for the Analytics report.");
        }
    }
}

// Labels are cut from the value by byte position once its length fits the period: 6 bytes for a
// month, 8 for a day, 10 for an hour. "2025030" has 7 and comes back unchanged. Month 13 has no
// name, which leaves " 2025". In "2025éé" the cuts at bytes 4 and 6 fall between characters, so
// the parts are used although they are no numbers; in "202é3" the cut at byte 4 splits the é.
TEST(AnalyticsLabels, EveryPeriod) {
    const struct {
        const char* period;
        std::string value, label;
    } cases[] = {
        {"month", "202503", "Mar 2025"},
        {"month", "202512", "Dec 2025"},
        {"month", "202513", " 2025"},
        {"week", "202509", "Week 09 \xc2\xb7 2025"},
        {"day", "20250307", "Mar 7"},
        {"day", "20251130", "Nov 30"},
        {"day", "2025030", "2025030"},
        {"hour", "2025030709", "Mar 7, 09:00"},
        {"hour", "20250307", "20250307"},
        // A cut inside a character leaves the value as it came.
        {"month", "202\xc3\xa9" "3", "202\xc3\xa9" "3"},
        {"day", "20250\xc3\xa9" "7", "20250\xc3\xa9" "7"},
        {"day", "2025\xc3\xa9\xc3\xa9", " \xc3\xa9"},
        {"hour", "2025030\xe4\xb8\xad", "2025030\xe4\xb8\xad"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_period_label(c.period, c.value), c.label) << c.period << " " << c.value;
}

// Only a text that is a number to its last character counts, so "12 " and the JSON number 12 both
// give 0, as do values out of a double's range or not finite. metric_count() then cuts toward zero
// (-3.9 becomes -3) and clamps. The last case matters for the clamp: as a double,
// 9223372036854775807 rounds up to 2^63, one more than the integer type can hold, so a plain cast
// would be undefined.
TEST(AnalyticsMetrics, TextsToNumbers) {
    const struct {
        Json value;
        double number;
        std::int64_t count;
    } cases[] = {
        {"12.7", 12.7, 12},
        {"-3.9", -3.9, -3},
        {"1e999", 0, 0},
        {"-1e999", 0, 0},
        {"inf", 0, 0},
        {"nan", 0, 0},
        {"12 ", 0, 0},
        {"twelve", 0, 0},
        {"", 0, 0},
        {12, 0, 0},
        {nullptr, 0, 0},
        {"1e300", 1e300, std::numeric_limits<std::int64_t>::max()},
        {"-1e300", -1e300, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", 9223372036854775807.0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        const Json r = {{"metricValues", Json::array({Json{{"value", c.value}}})}};
        // dump() keeps the quotes, so a failure message tells the text "12" from the number 12.
        EXPECT_EQ(row_metric_value(r, 0), c.number) << c.value.dump();
        EXPECT_EQ(metric_count(row_metric_value(r, 0)), c.count) << c.value.dump();
    }
    EXPECT_EQ(row_metric_value(Json::object(), 0), 0);
    // Index 2 is one past the two metrics and must read as 0.
    EXPECT_EQ(row_metric_value(row({}, {"1", "2"}), 2), 0);
}

// Metrics in a campaign row are active users, sessions, page views, key events, so "Spring sale"
// gets 10 users and 12 sessions from "10" and "12.7". Its name is trimmed; the "(not set)", blank
// and non-text names are dropped, but "(direct)" stays. In the totals 120.9 becomes 120 and the
// overflowing "1e999" becomes 0, while key events keep their fraction.
TEST(AnalyticsSnapshotAssembly, FromTheFourAnswers) {
    const Json campaigns = {
        {"totals", Json::array({row({"RESERVED_TOTAL"}, {"120.9", "300", "1e999", "7.5"})})},
        {"rows", Json::array({row({"(not set)"}, {"1", "2", "3", "4"}), row({"  Spring sale "}, {"10", "12.7", "3", "1.5"}),
                              row({" \t"}, {"1", "1", "1", "1"}), row({"(direct)"}, {"2", "3", "4", "0"}),
                              Json{{"dimensionValues", Json::array({Json{{"value", 3}}})}}})},
    };
    // Trend rows carry sessions first, then active users, the reverse of the campaign rows. They
    // arrive newest first and are shown oldest first; the row without a dimension is left out.
    const Json trend = {{"rows", Json::array({row({"2025030710"}, {"5", "4"}), row({"2025030709"}, {"3", "2"}),
                                              Json{{"metricValues", Json::array()}}})}};
    // Names match exactly, so "New" with 99 is ignored, and of two "returning" rows the later one,
    // 6, wins.
    const Json visitors = {{"rows", Json::array({row({"new"}, {"8"}), row({"New"}, {"99"}), row({"returning"}, {"4"}),
                                                 row({"returning"}, {"6"}), row({"(other)"}, {"1"})})}};
    // Only the first realtime row is read: 5, not 9 or their sum.
    const Json realtime = {{"rows", Json::array({row({}, {"5"}), row({}, {"9"})})}};
    const auto snapshot =
        assemble_snapshot(analytics_period_spec("hour"), "123456", {campaigns, trend, visitors, realtime});
    EXPECT_FALSE(snapshot.fetched_at.empty());
    // The fetch time differs on each run, so it is checked for presence above and blanked in a
    // copy to let the whole JSON be compared exactly.
    auto shown = snapshot;
    shown.fetched_at = "";
    EXPECT_EQ(commands::to_json_text(shown),
              R"({"propertyId":"123456","period":"hour","rangeLabel":"Last 24 reported hours","activeUsersNow":5,)"
              R"("activeUsers":120,"sessions":300,"pageViews":0,"keyEvents":7.5,)"
              R"("trend":[{"label":"Mar 7, 09:00","sessions":3,"activeUsers":2},)"
              R"({"label":"Mar 7, 10:00","sessions":5,"activeUsers":4}],)"
              R"("visitors":{"newVisitors":8,"returningVisitors":6},)"
              R"("campaigns":[{"campaign":"Spring sale","sessions":12,"activeUsers":10,"keyEvents":1.5},)"
              R"x({"campaign":"(direct)","sessions":3,"activeUsers":2,"keyEvents":0.0}],"fetchedAt":""})x");
}

// Totals are not added up from the rows: without "totals" they stay 0 even though the campaign row
// itself is still read. The other answers cover an empty object, rows that are no array, and an
// empty array.
TEST(AnalyticsSnapshotAssembly, MissingMembersReadAsNothing) {
    const Json rows_only = {{"rows", Json::array({row({"Spring"}, {"1", "2", "3", "4"})})}};
    const auto snapshot = assemble_snapshot(analytics_period_spec("day"), "1",
                                            {rows_only, Json::object(), {{"rows", "x"}}, {{"rows", Json::array()}}});
    EXPECT_EQ(snapshot.active_users, 0);
    EXPECT_EQ(snapshot.sessions, 0);
    EXPECT_EQ(snapshot.key_events, 0);
    EXPECT_EQ(snapshot.active_users_now, 0);
    EXPECT_TRUE(snapshot.trend.empty());
    EXPECT_EQ(snapshot.visitors.new_visitors, 0);
    ASSERT_EQ(snapshot.campaigns.size(), 1u);
    EXPECT_EQ(snapshot.campaigns[0].sessions, 2);
}

// Keys come out in alphabetical order and limits are JSON texts, not numbers. Yesterday and today
// can hold more than 24 hours, so the hourly trend asks for newest first and its limit cuts the
// oldest ones.
TEST(AnalyticsReports, Bodies) {
    const auto hour = analytics_report_bodies(analytics_period_spec("hour"));
    ASSERT_EQ(hour.size(), 4u);
    // The only body that asks for a TOTAL aggregation, which is where the snapshot's overall
    // figures come from.
    EXPECT_EQ(compact_json(hour[0]),
              R"({"dateRanges":[{"endDate":"today","startDate":"yesterday"}],"dimensions":[{"name":"sessionCampaignName"}],)"
              R"("limit":"20","metricAggregations":["TOTAL"],"metrics":[{"name":"activeUsers"},{"name":"sessions"},)"
              R"({"name":"screenPageViews"},{"name":"keyEvents"}],"orderBys":[{"desc":true,"metric":{"metricName":"sessions"}}]})");
    EXPECT_EQ(compact_json(hour[1]),
              R"({"dateRanges":[{"endDate":"today","startDate":"yesterday"}],"dimensions":[{"name":"dateHour"}],)"
              R"("limit":"24","metrics":[{"name":"sessions"},{"name":"activeUsers"}],)"
              R"("orderBys":[{"desc":true,"dimension":{"dimensionName":"dateHour","orderType":"NUMERIC"}}]})");
    EXPECT_EQ(compact_json(hour[2]),
              R"({"dateRanges":[{"endDate":"today","startDate":"yesterday"}],"dimensions":[{"name":"newVsReturning"}],)"
              R"("limit":"3","metrics":[{"name":"activeUsers"}]})");
    EXPECT_EQ(compact_json(hour[3]), R"({"metrics":[{"name":"activeUsers"}]})");
    const auto week = analytics_report_bodies(analytics_period_spec("week"));
    // 84 days are 12 weeks, so the limit of 20 leaves room and ascending order loses no recent
    // week.
    EXPECT_EQ(compact_json(week[1]),
              R"({"dateRanges":[{"endDate":"today","startDate":"84daysAgo"}],"dimensions":[{"name":"yearWeek"}],)"
              R"("limit":"20","metrics":[{"name":"sessions"},{"name":"activeUsers"}],)"
              R"("orderBys":[{"desc":false,"dimension":{"dimensionName":"yearWeek","orderType":"NUMERIC"}}]})");
    EXPECT_EQ(compact_json(analytics_report_bodies(analytics_period_spec("day"))[1]["limit"]), R"("40")");
}

} // namespace
} // namespace quill::ai
