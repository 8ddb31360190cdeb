/*
 * Pins the exact JSON of the two small records that a response carries in its lists. Each is
 * written once with its defaults and once filled, and expect_goldens gets a label, the actual text
 * and the expected text. Default members must appear as 0 or "" and keep their place.
 */
#include "records/sibling_results.h"

#include <gtest/gtest.h>

#include "golden.h"

namespace quill::records {
namespace {

using commands::to_json_text;
using testing::expect_goldens;

TEST(SiblingResults, GoldenTexts) {
    expect_goldens({
        {"IntegrationSmtpAccount empty", to_json_text(IntegrationSmtpAccount{}),
         R"({"id":0,"name":"","fromEmail":""})"},
        {"IntegrationSmtpAccount full", to_json_text(IntegrationSmtpAccount{4, "Main", "me@example.com"}),
         R"({"id":4,"name":"Main","fromEmail":"me@example.com"})"},
        {"IntegrationFailure empty", to_json_text(IntegrationFailure{}),
         R"({"sourceId":"","displayNumber":"","message":""})"},
        {"IntegrationFailure full",
         to_json_text(IntegrationFailure{"inv-7", "INV/2025/007", "The recipient address is invalid."}),
         R"({"sourceId":"inv-7","displayNumber":"INV/2025/007","message":"The recipient address is invalid."})"},
    });
}

} // namespace
} // namespace quill::records
