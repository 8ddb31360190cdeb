/*
 * Fixes the exact JSON shape that read_envelope accepts and the spellings that is_uuid_text
 * accepts. Requests are built from one valid body to which a test adds members, or written out
 * whole where a required key must be missing or wrong. Each refusal has to arrive as a BridgeError
 * with kInvalid, whatever the cause.
 */
#include "bridge/envelope.h"

#include <gtest/gtest.h>

#include "bridge/bridge_error.h"

namespace quill::bridge {
namespace {

constexpr std::string_view kId = "9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f";

// The added members go in after the action, so they must begin with a comma. Naming "action" again
// makes a duplicate key.
std::string body(const std::string& members) {
    return R"({"version":2,"requestId":")" + std::string(kId) + R"(","clientInstanceId":")" + std::string(kId) +
           R"(","action":"connect")" + members + "}";
}

TEST(Envelope, ReadsEveryKeyAndTheOptionalOnesAsAbsentOrNull) {
    const Envelope full = read_envelope(body(R"(,"targetInstanceId":"t","proof":"p")"));
    EXPECT_EQ(full.version, 2u);
    EXPECT_EQ(full.request_id, kId);
    EXPECT_EQ(full.action, "connect");
    EXPECT_EQ(full.target_instance_id, "t");
    EXPECT_EQ(full.proof, "p");
    // Whitespace around the object is allowed, and a null optional key reads the same as an absent
    // one.
    const Envelope bare = read_envelope(" \n" + body(R"(,"targetInstanceId":null)") + " \r\n\t");
    EXPECT_FALSE(bare.target_instance_id);
    EXPECT_FALSE(bare.proof);
    // The largest 32-bit unsigned value still fits, and empty strings pass: the reader checks
    // types, not contents. One more, 4294967296, is refused below.
    EXPECT_EQ(read_envelope(R"({"version":4294967295,"requestId":"","clientInstanceId":"","action":""})").version,
              4294967295u);
}

TEST(Envelope, RefusesAnythingButTheExactShape) {
    // Covers unknown, repeated, mistyped and missing keys, text after the object, and versions
    // that are not plain 32-bit unsigned integers; 2.0 is refused although it equals 2.
    const std::vector<std::string> refused = {
        body(R"(,"extra":1)"),
        body(R"(,"action":"accounts")"),
        body(R"(,"proof":1)"),
        body("") + " x",
        body("") + body(""),
        R"({"requestId":"a","clientInstanceId":"b","action":"c"})",
        R"({"version":2,"clientInstanceId":"b","action":"c"})",
        R"({"version":2.0,"requestId":"a","clientInstanceId":"b","action":"c"})",
        R"({"version":-1,"requestId":"a","clientInstanceId":"b","action":"c"})",
        R"({"version":4294967296,"requestId":"a","clientInstanceId":"b","action":"c"})",
        R"({"version":"2","requestId":"a","clientInstanceId":"b","action":"c"})",
        R"({"version":2,"requestId":null,"clientInstanceId":"b","action":"c"})",
        R"([2,"a","b","c"])",
        "",
        "not json",
    };
    for (const std::string& text : refused) {
        try {
            read_envelope(text);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const BridgeError& error) {
            EXPECT_EQ(error.code(), kInvalid) << text;
        }
    }
}

TEST(Envelope, UuidTextIsTestedForItsFormOnly) {
    // Hyphenated, bare, braced and urn forms pass in either case of hex digit, and the second has
    // 0 as its version digit.
    for (const std::string_view good : {"9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f", "9B2F7C1E-4D3A-0E8B-0C1D-2A3B4C5D6E7F",
                                        "9b2f7c1e4d3a4e8b9c1d2a3b4c5d6e7f", "{9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f}",
                                        "urn:uuid:9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f"})
        EXPECT_TRUE(is_uuid_text(good)) << good;
    // The fourth has the right length of 36 but lacks a hyphen where one belongs. Braces and the
    // urn prefix need the hyphenated form inside, and the prefix must be lower case.
    for (const std::string_view bad :
         {"", "9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7", "9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7g",
          "9b2f7c1e4d3a-4e8b-9c1d-2a3b4c5d6e7f0", "{9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f",
          "{9b2f7c1e4d3a4e8b9c1d2a3b4c5d6e7f}", "URN:UUID:9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f",
          "urn:uuid:9b2f7c1e4d3a4e8b9c1d2a3b4c5d6e7f"})
        EXPECT_FALSE(is_uuid_text(bad)) << bad;
}

} // namespace
} // namespace quill::bridge
