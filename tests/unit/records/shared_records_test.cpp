/*
 * Checks how three small records are read from JSON text and written back. read_text accepts an
 * object or a positional array for the same type, while to_json_text writes the object form, so an
 * array that is read and written changes shape. The refusal tables compare the error text of a
 * failed read word for word, so any rewording of the reader's messages shows up here.
 */
#include <gtest/gtest.h>

#include "args_test_util.h"
#include "commands/json_writer.h"
#include "records/shared_records.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::refusal;
using testing::RefusalCase;

TEST(SharedRecords, ReadInBothFormsAndWriteBackWithTheSameKeys) {
    const auto reply = read_text<OffHoursReply>(R"(["Closed", "Back Monday"])");
    EXPECT_EQ(reply, (OffHoursReply{"Closed", "Back Monday"}));
    EXPECT_EQ(commands::to_json_text(reply), R"({"subject":"Closed","body":"Back Monday"})");

    // The keys come in another order than the members, and `id` is unknown. Reading goes by key
    // name and skips the unknown one, and writing restores the order field, operator, value.
    const auto condition =
        read_text<AutoReplyRuleCondition>(R"({"value":"price","operator":"contains","field":"subject","id":4})");
    EXPECT_EQ(condition, (AutoReplyRuleCondition{"subject", "contains", "price"}));
    EXPECT_EQ(commands::to_json_text(condition), R"({"field":"subject","operator":"contains","value":"price"})");

    const auto selection = read_text<CampaignSmtpSelection>(R"([3, true, 500])");
    EXPECT_EQ(selection, (CampaignSmtpSelection{3, true, 500}));
    EXPECT_EQ(commands::to_json_text(selection), R"({"smtpAccountId":3,"enabled":true,"campaignLimit":500})");
    // Feeding the written text back covers the object form for this record, which was read from an
    // array above.
    EXPECT_EQ(read_text<CampaignSmtpSelection>(commands::to_json_text(selection)), selection);
}

TEST(SharedRecords, Refusals) {
    // An object that lacks a value is refused by the name of the key, an array by its length. Too
    // many elements are refused as well, and null does not count as a string.
    const RefusalCase reply_cases[] = {
        {R"({"subject": "Closed"})", "missing field `body`"},
        {R"(["Closed"])", "invalid length 1, expected struct OffHoursReply with 2 elements"},
        {R"(["a", "b", "c"])", "invalid length 3, expected fewer elements in array"},
        {R"("Closed")", R"(invalid type: string "Closed", expected struct OffHoursReply)"},
        {R"({"subject": "a", "body": null})", "invalid type: null, expected a string"},
    };
    for (const auto& c : reply_cases)
        EXPECT_EQ(refusal<OffHoursReply>(c.input), c.expected) << c.input;

    const RefusalCase condition_cases[] = {
        {R"({"field": "subject", "operator": "contains"})", "missing field `value`"},
        {R"(["subject", "contains"])", "invalid length 2, expected struct AutoReplyRuleCondition with 3 elements"},
        {R"("subject")", R"(invalid type: string "subject", expected struct AutoReplyRuleCondition)"},
    };
    for (const auto& c : condition_cases)
        EXPECT_EQ(refusal<AutoReplyRuleCondition>(c.input), c.expected) << c.input;

    // Numbers and booleans are not converted: 1e3 equals 1000 but is written as a floating point
    // number, so it is no i64, and 1 does not stand for true.
    const RefusalCase selection_cases[] = {
        {R"({"smtpAccountId": 1, "enabled": true})", "missing field `campaignLimit`"},
        {R"({"smtpAccountId": 1, "enabled": true, "campaignLimit": 1e3})",
         "invalid type: floating point `1000.0`, expected i64"},
        {R"([1, 1, 500])", "invalid type: integer `1`, expected a boolean"},
        {R"([1, true])", "invalid length 2, expected struct CampaignSmtpSelection with 3 elements"},
    };
    for (const auto& c : selection_cases)
        EXPECT_EQ(refusal<CampaignSmtpSelection>(c.input), c.expected) << c.input;
}

} // namespace
} // namespace quill::records
