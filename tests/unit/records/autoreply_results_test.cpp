/*
 * Pins the JSON text of the auto-reply results and checks how rule columns stored as text are
 * turned back into values. The golden rows cover each record empty and filled, with one resource
 * and its text shared between the resource row and the rule that contains it. The second test
 * feeds good and damaged column texts to the three conversion functions and writes the results as
 * JSON again, so that a fallback shows up as an empty list or object.
 */
#include "records/autoreply_results.h"

#include <gtest/gtest.h>

#include "commands/json_parse.h"
#include "golden.h"

namespace quill::records {
namespace {

using commands::Count;
using commands::to_json_text;
using testing::expect_goldens;

// Used alone and inside full_rule. Its owner type and owner id 3 match the id of that rule.
const AutoReplyResource kManual{11, "rule", 3, "attachment", "price list.pdf", 5120, true};
// The JSON form of kManual, spliced into the expected text of the full rule. The two must be
// changed together, or both rows fail.
const std::string kManualText =
    R"({"id":11,"ownerType":"rule","ownerId":3,"kind":"attachment","displayName":"price list.pdf",)"
    R"("sizeBytes":5120,"enabled":true})";

// Fills each field that the rule's golden text prints, so a field the writer leaves out is
// noticed.
AutoReplyRule full_rule() {
    AutoReplyRule r;
    r.id = 3;
    r.name = "Pricing";
    r.priority = 100;
    r.match_mode = "any";
    // Two entries show that the stored order and the separator between them are kept.
    r.conditions = {{"subject", "contains", "price"}, {"domain", "ends_with", ".my"}};
    // Given with ms before en and subject before body. The expected text has both levels sorted,
    // en before ms and body before subject, so the output does not depend on the order in which
    // the translations were entered.
    r.translations =
        commands::parse_json(R"({"ms":{"subject":"Harga","body":"B"},"en":{"subject":"Price","body":"A"}})");
    r.default_language = "en";
    r.note_template = "Asked for prices";
    // Refers to the id of kManual, which is also listed in resources. The writer prints the list
    // of ids and the list of full records as two separate keys.
    r.attachment_resource_ids = {11};
    r.enabled = true;
    r.resources = {kManual};
    r.created_at = "c";
    r.updated_at = "u";
    return r;
}

// The counterpart of full_rule for an agent: each printed field gets a value that differs from the
// empty agent.
AutoReplyAgent full_agent() {
    AutoReplyAgent a;
    a.id = 2;
    a.name = "Support";
    a.description = "billing refunds";
    a.prompt = "Be kind.";
    a.allowed_topics = "billing";
    a.blocked_topics = "legal";
    a.default_language = "en";
    a.context_messages = 8;
    a.enabled = true;
    a.source_folder = "/agents/support";
    // Owned by agent 2, the id set above, and switched off, so the nested false is seen to be
    // written and not dropped.
    a.resources = {{12, "agent", 2, "knowledge", "faq.md", 300, false}};
    a.created_at = "c";
    a.updated_at = "u";
    return a;
}

TEST(AutoReplyResults, GoldenTexts) {
    // The initialiser goes by position and reads left to right across both columns: id 9, incoming
    // email 41, account "Main", mode "rule", and so on. The last value is the optional sending
    // time, which is written as null when the reply was not sent.
    AutoReplyHistoryEntry sent{9,          41,
                               "Main",     "rule",
                               "Pricing",  "ana@example.com",
                               "Prices?",  "reply",
                               "sent",     "Re: Prices?",
                               "Replied.", {"price list.pdf"},
                               "c",        "2025-03-02 11:00:05"};
    // The last four members are all lists of strings, so a mix-up would still compile; different
    // contents in each make it visible in the text. The routing score is wrapped in Count but
    // written as the bare number 3.
    AutoReplyAiPreview preview{2,
                               "Support",
                               Count{3},
                               false,
                               "ms",
                               "ready",
                               "Deterministic checks passed. No provider was called and no email was sent.",
                               {"billing", "refunds"},
                               {"faq.md"},
                               {"terms.pdf"},
                               {"Missing managed resource: old.pdf"}};
    // Two defaults differ from the usual empty string or zero: an assignment without settings has
    // the mode "off", and a rule without translations writes {} instead of null. List members are
    // written as [] when empty.
    expect_goldens({
        {"AutoReplyResource empty", to_json_text(AutoReplyResource{}),
         R"({"id":0,"ownerType":"","ownerId":0,"kind":"","displayName":"","sizeBytes":0,"enabled":false})"},
        {"AutoReplyResource full", to_json_text(kManual), kManualText},
        {"AutoReplyRule empty", to_json_text(AutoReplyRule{}),
         R"({"id":0,"name":"","priority":0,"matchMode":"","conditions":[],"translations":{},"defaultLanguage":"",)"
         R"("noteTemplate":"","attachmentResourceIds":[],"enabled":false,"resources":[],"createdAt":"",)"
         R"("updatedAt":""})"},
        {"AutoReplyRule full, translations sorted", to_json_text(full_rule()),
         R"({"id":3,"name":"Pricing","priority":100,"matchMode":"any","conditions":[{"field":"subject",)"
         R"("operator":"contains","value":"price"},{"field":"domain","operator":"ends_with","value":".my"}],)"
         R"("translations":{"en":{"body":"A","subject":"Price"},"ms":{"body":"B","subject":"Harga"}},)"
         R"("defaultLanguage":"en","noteTemplate":"Asked for prices","attachmentResourceIds":[11],"enabled":true,)"
         R"("resources":[)" +
             kManualText + R"(],"createdAt":"c","updatedAt":"u"})"},
        {"AutoReplyAgent empty", to_json_text(AutoReplyAgent{}),
         R"({"id":0,"name":"","description":"","prompt":"","allowedTopics":"","blockedTopics":"",)"
         R"("defaultLanguage":"","contextMessages":0,"enabled":false,"sourceFolder":"","resources":[],)"
         R"("createdAt":"","updatedAt":""})"},
        {"AutoReplyAgent full", to_json_text(full_agent()),
         R"({"id":2,"name":"Support","description":"billing refunds","prompt":"Be kind.","allowedTopics":"billing",)"
         R"("blockedTopics":"legal","defaultLanguage":"en","contextMessages":8,"enabled":true,)"
         R"("sourceFolder":"/agents/support","resources":[{"id":12,"ownerType":"agent","ownerId":2,)"
         R"("kind":"knowledge","displayName":"faq.md","sizeBytes":300,"enabled":false}],"createdAt":"c",)"
         R"("updatedAt":"u"})"},
        {"AutoReplyAssignment of an account without settings", to_json_text(AutoReplyAssignment{}),
         R"({"smtpAccountId":0,"accountName":"","accountEmail":"","mode":"off","enabled":false,"agentIds":[],)"
         R"("ruleIds":[]})"},
        {"AutoReplyAssignment full",
         to_json_text(AutoReplyAssignment{4, "Main", "me@example.com", "ai", true, {2, 5}, {3}}),
         R"({"smtpAccountId":4,"accountName":"Main","accountEmail":"me@example.com","mode":"ai","enabled":true,)"
         R"("agentIds":[2,5],"ruleIds":[3]})"},
        {"AutoReplyHistoryEntry empty (not sent)", to_json_text(AutoReplyHistoryEntry{}),
         R"({"id":0,"incomingEmailId":0,"accountName":"","mode":"","workerName":"","senderEmail":"","subject":"",)"
         R"("action":"","status":"","replySubject":"","detail":"","attachmentNames":[],"createdAt":"",)"
         R"("sentAt":null})"},
        {"AutoReplyHistoryEntry sent", to_json_text(sent),
         R"({"id":9,"incomingEmailId":41,"accountName":"Main","mode":"rule","workerName":"Pricing",)"
         R"("senderEmail":"ana@example.com","subject":"Prices?","action":"reply","status":"sent",)"
         R"("replySubject":"Re: Prices?","detail":"Replied.","attachmentNames":["price list.pdf"],"createdAt":"c",)"
         R"("sentAt":"2025-03-02 11:00:05"})"},
        {"AutoReplyAiPreview empty", to_json_text(AutoReplyAiPreview{}),
         R"({"agentId":0,"agentName":"","routingScore":0,"usedFallback":false,"preferredLanguage":"",)"
         R"("decision":"","detail":"","matchedTerms":[],"knowledgeFiles":[],"attachmentFiles":[],"warnings":[]})"},
        {"AutoReplyAiPreview full", to_json_text(preview),
         R"({"agentId":2,"agentName":"Support","routingScore":3,"usedFallback":false,"preferredLanguage":"ms",)"
         R"("decision":"ready","detail":"Deterministic checks passed. No provider was called and no email was )"
         R"(sent.","matchedTerms":["billing","refunds"],"knowledgeFiles":["faq.md"],)"
         R"("attachmentFiles":["terms.pdf"],"warnings":["Missing managed resource: old.pdf"]})"},
    });
}

// A column that cannot be read must not make the conversion throw. It yields an empty value
// instead, and for conditions a flag tells the caller that the text was damaged.
TEST(AutoReplyResults, StoredRuleColumnsFallBack) {
    struct Case {
        std::string name;
        std::string written;
        std::string expected;
    };
    // All conversions run while this table is built, before the first comparison. The fallback
    // covers the whole column: `[1,"2"]` gives [] and not [1], and one condition without an
    // operator empties the list. Attachment ids keep their stored order, 3, 1, 2, while
    // translations come back sorted by key.
    const std::vector<Case> cases = {
        {"conditions read back",
         to_json_text(
             rule_conditions_from_stored(R"([{"field":"body","operator":"equals","value":"STOP"}])").conditions),
         R"([{"field":"body","operator":"equals","value":"STOP"}])"},
        {"conditions not JSON", to_json_text(rule_conditions_from_stored("[{").conditions), "[]"},
        {"conditions empty text", to_json_text(rule_conditions_from_stored("").conditions), "[]"},
        {"condition without operator",
         to_json_text(rule_conditions_from_stored(R"([{"field":"body","value":"STOP"}])").conditions), "[]"},
        {"translations read back and sorted",
         to_json_text(rule_translations_from_stored(R"({"zh":{"subject":"s","body":"b"},"en":{}})")),
         R"({"en":{},"zh":{"body":"b","subject":"s"}})"},
        {"translations not JSON", to_json_text(rule_translations_from_stored("{oops")), "{}"},
        {"attachment ids read back", to_json_text(resource_ids_from_stored("[3,1,2]")), "[3,1,2]"},
        {"attachment ids not JSON", to_json_text(resource_ids_from_stored("3,1")), "[]"},
        {"attachment ids not integers", to_json_text(resource_ids_from_stored(R"([1,"2"])")), "[]"},
    };
    // Several rows expect the same [], so the name is what identifies a failing one.
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.name;
    // A damaged text is told apart from a rule stored without conditions.
    for (const char* damaged : {"[{", "", R"([{"field":"body","value":"STOP"}])", "{}"})
        EXPECT_TRUE(rule_conditions_from_stored(damaged).unreadable) << damaged;
    // This text gives the same empty list as the damaged ones, so the flag is the only difference.
    // The text {} above is valid JSON, yet counts as unreadable because it is not a list.
    EXPECT_FALSE(rule_conditions_from_stored("[]").unreadable);
}

} // namespace
} // namespace quill::records
