/*
 * Pins the JSON text of AI-written emails and of analytics snapshots with their nested trend,
 * visitor and campaign records. The default-constructed rows fix the starting values, and the
 * filled rows fix nesting, list order and the way floating-point figures are written.
 */
#include "records/ai_results.h"

#include <limits>

#include <gtest/gtest.h>

#include "golden.h"

namespace quill::records {
namespace {

using commands::to_json_text;
using testing::expect_goldens;

// One expected piece uses the delimiter `R"x(` because the campaign name "(not set)" contains a
// parenthesis followed by a quote, which would end a plain raw string early.
TEST(AiResults, GoldenTexts) {
    // Filled by position, with each trend point giving sessions before active users. Key events
    // are doubles, so the whole numbers 12 and 3 must be written as 12.0 and 3.0, next to 2.5,
    // while the integer counts get no fraction.
    AnalyticsSnapshot month{"properties/123",
                            "month",
                            "Last 12 months",
                            4,
                            900,
                            1500,
                            4200,
                            12,
                            {{"202501", 100, 80}, {"202502", 120, 95}},
                            {700, 200},
                            {{"spring", 40, 30, 2.5}, {"(not set)", 10, 9, 3}},
                            "2025-03-02T11:00:00Z"};
    // Everything else stays at its default, so the expected text differs from that of the empty
    // snapshot in this one figure.
    AnalyticsSnapshot broken_figure;
    // JSON has no way to write NaN, so null is expected in its place and the rest of the snapshot
    // stays readable.
    broken_figure.key_events = std::numeric_limits<double>::quiet_NaN();
    // Empty lists are written as [] and the visitors object is spelled out with zeros, so a reader
    // of the JSON finds the same structure with or without traffic.
    expect_goldens({
        {"AiEmailResult empty", to_json_text(AiEmailResult{}),
         R"({"htmlContent":"","outputFormat":"","provider":"","model":""})"},
        {"AiEmailResult plain text", to_json_text(AiEmailResult{"Hello,\nthanks.", "plain", "claude", "m-1"}),
         R"({"htmlContent":"Hello,\nthanks.","outputFormat":"plain","provider":"claude","model":"m-1"})"},
        {"AnalyticsTrendPoint empty", to_json_text(AnalyticsTrendPoint{}),
         R"({"label":"","sessions":0,"activeUsers":0})"},
        {"AnalyticsVisitors empty", to_json_text(AnalyticsVisitors{}), R"({"newVisitors":0,"returningVisitors":0})"},
        {"AnalyticsCampaignRow empty", to_json_text(AnalyticsCampaignRow{}),
         R"({"campaign":"","sessions":0,"activeUsers":0,"keyEvents":0.0})"},
        {"AnalyticsSnapshot empty (no campaign traffic)", to_json_text(AnalyticsSnapshot{}),
         R"({"propertyId":"","period":"","rangeLabel":"","activeUsersNow":0,"activeUsers":0,"sessions":0,)"
         R"("pageViews":0,"keyEvents":0.0,"trend":[],"visitors":{"newVisitors":0,"returningVisitors":0},)"
         R"("campaigns":[],"fetchedAt":""})"},
        {"AnalyticsSnapshot full, whole key events keep a fraction", to_json_text(month),
         R"({"propertyId":"properties/123","period":"month","rangeLabel":"Last 12 months","activeUsersNow":4,)"
         R"("activeUsers":900,"sessions":1500,"pageViews":4200,"keyEvents":12.0,"trend":[{"label":"202501",)"
         R"("sessions":100,"activeUsers":80},{"label":"202502","sessions":120,"activeUsers":95}],)"
         R"("visitors":{"newVisitors":700,"returningVisitors":200},"campaigns":[{"campaign":"spring",)"
         R"x("sessions":40,"activeUsers":30,"keyEvents":2.5},{"campaign":"(not set)","sessions":10,)x"
         R"("activeUsers":9,"keyEvents":3.0}],"fetchedAt":"2025-03-02T11:00:00Z"})"},
        {"AnalyticsSnapshot with a non-finite figure", to_json_text(broken_figure),
         R"({"propertyId":"","period":"","rangeLabel":"","activeUsersNow":0,"activeUsers":0,"sessions":0,)"
         R"("pageViews":0,"keyEvents":null,"trend":[],"visitors":{"newVisitors":0,"returningVisitors":0},)"
         R"("campaigns":[],"fetchedAt":""})"},
    });
}

} // namespace
} // namespace quill::records
