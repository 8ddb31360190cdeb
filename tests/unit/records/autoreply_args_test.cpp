/*
 * Checks how the auto-reply records and the AI email request are read from JSON, in both object
 * and array form. Two complete sample texts act as a base, and small helpers replace or remove one
 * key so that a row shows just the change it tests. Most rows compare the reader's answer text;
 * the first test looks at the values that were read.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "args_test_util.h"
#include "records/ai_args.h"
#include "records/autoreply_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

// Each name stands for the refusal function of one record type, which gives the table rows a
// common function pointer type.
constexpr auto agent = refusal<SaveAutoReplyAgentInput>;
constexpr auto preview = refusal<PreviewAutoReplyAiInput>;
constexpr auto assignment = refusal<SaveAutoReplyAssignmentInput>;
constexpr auto rule = refusal<SaveAutoReplyRuleInput>;
constexpr auto ai_email = refusal<AiEmailInput>;

// Valid as it stands, with the id given as null. Rows that derive from it should therefore fail
// only because of the key they change.
constexpr std::string_view kAgent =
    R"({"id": null, "name": "Sales", "description": "", "prompt": "Answer briefly.", "allowedTopics": "prices",
        "blockedTopics": "", "defaultLanguage": "en", "contextMessages": 8, "enabled": true})";

// Leaves out the optional id and mixes both condition forms: the first is an object with an extra
// id key that the reader skips, the second an array in the order field, operator, value.
constexpr std::string_view kRule =
    R"({"name": "Price", "priority": 100, "matchMode": "any",
        "conditions": [{"field": "subject", "operator": "contains", "value": "price", "id": 1},
                       ["body", "equals", "hi"]],
        "translations": {"en": {"subject": "Re", "body": "B"}}, "defaultLanguage": "en", "noteTemplate": "",
        "attachmentResourceIds": [3], "enabled": true})";

// Sets the key, or adds it if the base lacks it. The value is itself JSON text, so a string needs
// its own quotes: `"yes"` works, while a bare yes would make the parse throw.
std::string with(std::string_view base, const std::string& key, std::string_view value) {
    auto object = nlohmann::json::parse(base);
    object[key] = nlohmann::json::parse(value);
    // The JSON object keeps its keys sorted, so the changed text no longer has the key order of
    // the base. This decides which of two errors is met first.
    return object.dump();
}

// Erasing a key that the base does not have changes nothing, so the key must be spelled exactly as
// in the base for a row to test a missing field.
std::string without(std::string_view base, const std::string& key) {
    auto object = nlohmann::json::parse(base);
    object.erase(key);
    return object.dump();
}

// Conditions become typed records, whereas translations stay a JSON value that is looked up by
// key. Even null is kept as that value, although leaving the key out is refused in the table
// below.
TEST(AutoReplyArgs, RuleReadsConditionsInBothFormsAndHoldsTranslationsWhole) {
    const auto r = read_text<SaveAutoReplyRuleInput>(kRule);
    EXPECT_FALSE(r.id.has_value());
    EXPECT_EQ(r.conditions,
              (std::vector<AutoReplyRuleCondition>{{"subject", "contains", "price"}, {"body", "equals", "hi"}}));
    EXPECT_EQ(r.translations["en"]["body"], "B");
    EXPECT_TRUE(read_text<SaveAutoReplyRuleInput>(with(kRule, "translations", "null")).translations.is_null());

    // Gives only the two required keys. The other two stay empty optionals, but the array form in
    // the table below still has to supply all four elements.
    const auto ai = read_text<AiEmailInput>(R"({"instruction": "Invite them", "mode": "generate"})");
    EXPECT_FALSE(ai.current_html.has_value());
    EXPECT_FALSE(ai.output_format.has_value());
}

TEST(AutoReplyArgs, Refusals) {
    // With both enabled and name wrong, the answer is about enabled: keys are visited in sorted
    // order, not field order. With prompt missing and name wrong, the type error wins, since
    // missing fields are reported after the present ones are read. In array form the id needs its
    // null placeholder; without it "n" moves into the id position and is refused as not being an
    // i64.
    const ReadCase cases[] = {
        {agent, std::string(kAgent), "read"},
        {agent, without(kAgent, "enabled"), "missing field `enabled`"},
        {agent, with(kAgent, "contextMessages", "8.5"), "invalid type: floating point `8.5`, expected i64"},
        {agent, with(kAgent, "contextMessages", "0"), "read"},
        {agent, with(with(kAgent, "enabled", R"("yes")"), "name", "5"),
         R"(invalid type: string "yes", expected a boolean)"},
        {agent, with(without(kAgent, "prompt"), "name", "5"), "invalid type: integer `5`, expected a string"},
        {agent, R"([null, "n", "d", "p", "a", "b", "en", 5, true])", "read"},
        {agent, R"([null, "n", "d", "p", "a", "b", "en", 5])",
         "invalid length 8, expected struct SaveAutoReplyAgentInput with 9 elements"},

        {preview, R"({"smtpAccountId": 1, "senderEmail": "a", "subject": "s", "body": "b", "language": ""})", "read"},
        {preview, R"({"smtpAccountId": 1, "senderEmail": "a", "subject": "s", "body": "b", "language": null})",
         "invalid type: null, expected a string"},
        {assignment, R"({"smtpAccountId": 1, "mode": "ai", "enabled": true, "agentIds": [2, 1], "ruleIds": [],
                        "accountName": "Main", "accountEmail": "m@x.io"})",
         "read"},
        {assignment, R"({"smtpAccountId": 1, "mode": "ai", "enabled": true, "agentIds": ["3"], "ruleIds": []})",
         R"(invalid type: string "3", expected i64)"},
        {assignment, R"([1, "off", false, []])",
         "invalid length 4, expected struct SaveAutoReplyAssignmentInput with 5 elements"},

        {rule, "{}", "missing field `name`"},
        {rule, without(kRule, "translations"), "missing field `translations`"},
        {rule, with(kRule, "id", "null"), "read"},
        {rule, with(kRule, "conditions", R"([{"field": "subject", "operator": "contains"}])"), "missing field `value`"},
        {rule, with(kRule, "conditions", R"([["subject", "contains"]])"),
         "invalid length 2, expected struct AutoReplyRuleCondition with 3 elements"},
        {rule, with(kRule, "conditions", R"(["subject"])"),
         R"(invalid type: string "subject", expected struct AutoReplyRuleCondition)"},
        {rule, with(kRule, "conditions", "{}"), "invalid type: map, expected a sequence"},
        {rule, R"([null, "n", 1, "all", [], {}, "en", "", [], true])", "read"},
        {rule, R"(["n", 1, "all", [], {}, "en", "", [], true])", R"(invalid type: string "n", expected i64)"},
        {rule, R"([null, "n", 1, "all", [], {}, "en", "", []])",
         "invalid length 9, expected struct SaveAutoReplyRuleInput with 10 elements"},

        {ai_email, R"({"instruction": "x"})", "missing field `mode`"},
        {ai_email, R"(["x", null, "modify", "plain"])", "read"},
        {ai_email, R"(["x", null, "modify"])", "invalid length 3, expected struct AiEmailInput with 4 elements"},
    };
    testing::expect_cases(cases);
}

} // namespace
} // namespace quill::records
