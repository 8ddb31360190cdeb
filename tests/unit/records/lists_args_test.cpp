/*
 * Reads the argument records for email lists, suppressions and generated addresses from JSON text.
 * The first test uses read_text and looks at the resulting fields. The second runs a table in
 * which each row pairs a reader made by refusal with an input and the outcome: "read" for an input
 * that is accepted, otherwise the exact error message. Records are given both as objects and as
 * arrays whose elements follow the field order.
 */
#include <gtest/gtest.h>

#include "args_test_util.h"
#include "records/lists_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

constexpr auto create = refusal<CreateEmailListInput>;
constexpr auto suppress = refusal<SuppressionInput>;
constexpr auto import = refusal<ImportSuppressionsInput>;
constexpr auto bulk = refusal<BulkSuppressionInput>;
constexpr auto generate = refusal<GenerateRandomEmailsInput>;
constexpr auto export_generated = refusal<ExportGeneratedEmailsInput>;
constexpr auto move = refusal<MoveGeneratedEmailsInput>;

TEST(ListsArgs, GlobalSuppressionsAndGeneratedElements) {
    // A missing listId and an explicit null both leave list_id empty. The array form below has no
    // keys, so the list id is found by its place between the emails and the reason.
    EXPECT_FALSE(read_text<SuppressionInput>(R"({"email": "x", "reason": ""})").list_id.has_value());
    EXPECT_FALSE(read_text<ImportSuppressionsInput>(R"({"filename": "f", "content": "", "listId": null})").list_id);
    EXPECT_EQ(read_text<BulkSuppressionInput>(R"([["a@b.c"], 4, "Manually suppressed"])").list_id, 4);

    // One list may mix both forms: the first address is an array, the second an object whose
    // unknown key is skipped.
    const auto r = read_text<ExportGeneratedEmailsInput>(
        R"({"format": "csv", "emails": [["a@x.io", "valid", "ok"],
            {"email": "b@x.io", "verificationStatus": "invalid", "verificationDetail": "no MX", "extra": 1}]})");
    ASSERT_EQ(r.emails.size(), 2u);
    EXPECT_EQ(r.emails[0].verification_detail, "ok");
    EXPECT_EQ(r.emails[1].verification_status, "invalid");
    EXPECT_FALSE(r.output_path.has_value());
    // The number is 2^64 - 1, the largest 64-bit unsigned value. It would not survive a detour
    // through a signed integer or a double.
    EXPECT_EQ(read_text<GenerateRandomEmailsInput>(R"([18446744073709551615, "x.io", true])").count,
              18446744073709551615u);
}

TEST(ListsArgs, Refusals) {
    // Reading checks shape and type, not meaning: an empty purpose, a count of 0 and the format
    // "TXT" all pass. A count of -1 is an integer out of range, so it is an invalid value, while
    // 10.0 is an invalid type although it is whole. An optional field may be missing from an
    // object but not from an array: two elements are too few for SuppressionInput, even though its
    // listId can be left out by key.
    const ReadCase cases[] = {
        {create, R"({"name": "N"})", "missing field `purpose`"},
        {create, R"({"name": "N", "purpose": ""})", "read"},
        {suppress, R"({"email": "x"})", "missing field `reason`"},
        {suppress, R"(["x", null])", "invalid length 2, expected struct SuppressionInput with 3 elements"},
        {import, R"({"filename": "f", "content": ""})", "read"},
        {bulk, "{}", "missing field `emails`"},
        {bulk, R"({"emails": ["a", 5], "reason": "r"})", "invalid type: integer `5`, expected a string"},
        {generate, R"({"count": -1, "domain": "x", "verify": false})", "invalid value: integer `-1`, expected usize"},
        {generate, R"({"count": 10.0, "domain": "x", "verify": false})",
         "invalid type: floating point `10.0`, expected usize"},
        {generate, R"([2.5, "x", false])", "invalid type: floating point `2.5`, expected usize"},
        {generate, R"([0, "x", false])", "read"},
        {export_generated, R"({"emails": [], "format": "TXT"})", "read"},
        {export_generated, R"({"emails": [{"email": "a"}], "format": "txt"})", "missing field `verificationStatus`"},
        {export_generated, R"({"emails": ["a"], "format": "txt"})",
         R"(invalid type: string "a", expected struct GeneratedEmailInput)"},
        {export_generated, R"({"emails": [["a", "valid"]], "format": "txt"})",
         "invalid length 2, expected struct GeneratedEmailInput with 3 elements"},
        {export_generated, R"([[], "txt"])",
         "invalid length 2, expected struct ExportGeneratedEmailsInput with 3 elements"},
        {move, R"({"emails": [], "listId": 3.0, "consentSource": ""})",
         "invalid type: floating point `3.0`, expected i64"},
        {move, R"({"emails": [], "listId": 3, "consentSource": ""})", "read"},
        {move, R"("x")", R"(invalid type: string "x", expected struct MoveGeneratedEmailsInput)"},
    };
    testing::expect_cases(cases);
}

} // namespace
} // namespace quill::records
