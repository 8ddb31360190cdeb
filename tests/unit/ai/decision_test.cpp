/*
 * Covers an auto-reply decision in three stages: the checks made before a request is sent, finding
 * the decision text in each provider's answer, and reading that text into fields. The stages are
 * tested apart, each from a table or list of inputs. The first two report problems by throwing
 * AiFailure, which decide() and found() turn into text so that one table can hold good and bad
 * outcomes; read_ai_decision() gives an empty result instead.
 */
#include "ai/decision_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai_decision.h"

namespace quill::ai {
namespace {

// Nothing listens on port 1 of loopback: a request that gets past the checks fails at once as unreachable.
ServiceEndpoints closed_port() {
    // All five addresses share this base, so a case may name any provider and its request still
    // stays on this machine.
    const std::string base = "https://127.0.0.1:1";
    return {base, base, base, base, base + "/token", {}};
}

// The std::string fill constructor repeats a single byte; this repeats a whole piece, such as a
// two-byte character.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Returns the decision text or, on AiFailure, its sentence. With the closed port the cases are all
// expected to end in a sentence.
std::string decide(const std::string& provider, const std::string& model, const std::string& system,
                   const std::string& user) {
    try {
        return request_auto_reply_decision(provider, model, "key", system, user, closed_port());
    } catch (const AiFailure& e) {
        return e.sentence();
    }
}

// Several cases break more than one rule, and the sentence that comes back shows which check runs
// first: model present, then prompt sizes, then provider, then the model name's characters.
// Provider names are matched exactly, so "OpenAI" and " openai" are refused. The character check
// applies to Gemini: "models/gpt 5" passes for OpenAI.
TEST(DecisionRequest, ChecksInOrder) {
    const std::string too_large =
        "The auto-reply context is too large. Reduce the agent knowledge or conversation history.";
    const std::string select = "Select OpenAI, Claude, or Gemini in Settings.";
    // One byte over the limit. The last two cases use exactly 300,000 and 100,000 bytes and get
    // through, so the limits themselves are allowed. The é case has 150,001 characters but 300,002
    // bytes, and is refused.
    const std::string big_user(300'001, 'u');
    const std::string big_system(100'001, 's');
    const struct {
        std::string provider, model, system, user, expected;
    } cases[] = {
        // A blank model comes first, even before a bad provider and oversized prompts.
        {"OpenAI", " \t\u3000", big_system, big_user, "Enter an AI model in Settings."},
        {"OpenAI", "m", "s", big_user, too_large},
        {"OpenAI", "m", big_system, "u", too_large},
        // Bytes are counted, not characters.
        {"openai", "m", "s", repeat("\xc3\xa9", 150'001), too_large},
        {"OpenAI", "m", "s", "u", select},
        {" openai", "m", "s", "u", select},
        {"gemini", "models/gemini-2.5-flash", "s", "u", "The Gemini model name contains unsupported characters."},
        // Names that pass every check reach the network, which is closed here.
        {"gemini", "gemini-2.5-flash", "s", "u", "Unable to reach Gemini: network error: "},
        {"openai", "models/gpt 5", "s", std::string(300'000, 'u'), "Unable to reach OpenAI: network error: "},
        {"claude", "m", std::string(100'000, 's'), "u", "Unable to reach Claude: network error: "},
    };
    for (const auto& c : cases) {
        const auto got = decide(c.provider, c.model, c.system, c.user);
        // Only the beginning is compared, because what follows "network error: " comes from the
        // network layer and may differ between systems.
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.provider << " / " << c.model;
    }
}

// The "error: " prefix keeps a failure apart from a decision text that happens to read the same.
// Malformed JSON would throw the parser's own exception, which is not caught here, so each answer
// has to parse.
std::string found(AiProvider provider, const char* answer) {
    try {
        return find_decision_text(provider, nlohmann::json::parse(answer));
    } catch (const AiFailure& e) {
        return "error: " + e.sentence();
    }
}

// OpenAI and Gemini give their text back untouched, spaces included, and content that is no text
// counts as missing. For Claude the tool call's input only has to be present: a null input gives
// "null", while a call without one is passed over for the next. A plain text block is not
// accepted, even if it holds a well-formed decision.
TEST(DecisionRequest, FindingTheDecisionText) {
    const struct {
        AiProvider provider;
        const char* answer;
        std::string expected;
    } cases[] = {
        {AiProvider::openai, R"({"choices":[{"message":{"content":" {} "}}]})", " {} "},
        {AiProvider::openai, R"({"choices":[{"message":{"content":7}}]})",
         "error: OpenAI did not return auto-reply content."},
        {AiProvider::openai, R"({"choices":[]})", "error: OpenAI did not return auto-reply content."},
        {AiProvider::gemini, R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}]})", "x"},
        {AiProvider::gemini, R"({"candidates":[{"content":{"parts":[]}}]})",
         "error: Gemini did not return auto-reply content."},
        // Anthropic: the first decision tool call with an input, re-written with sorted keys, whatever its type.
        {AiProvider::claude,
         R"({"content":[{"type":"tool_use","name":"other","input":{"a":1}},)"
         R"({"type":"tool_use","name":"record_auto_reply_decision"},)"
         R"({"type":"tool_use","name":"record_auto_reply_decision","input":{"reason":"r","action":"skip"}},)"
         R"({"type":"tool_use","name":"record_auto_reply_decision","input":{"action":"reply"}}]})",
         R"({"action":"skip","reason":"r"})"},
        {AiProvider::claude, R"({"content":[{"type":"tool_use","name":"record_auto_reply_decision","input":"x"}]})",
         R"("x")"},
        {AiProvider::claude, R"({"content":[{"type":"text","text":"{\"action\":\"reply\"}"}]})",
         "error: Claude did not return auto-reply content."},
        {AiProvider::claude, R"({"content":{"type":"tool_use"}})", "error: Claude did not return auto-reply content."},
        {AiProvider::claude, R"({"content":[{"type":"tool_use","name":"record_auto_reply_decision","input":null}]})",
         "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.provider, c.answer), c.expected) << c.answer;
}

// The text must be one JSON object, with nothing but white space around it, and "action" must be
// there as a text. Other fields may be absent and are then empty, but one that is present must
// have the right type.
TEST(AiDecisionReading, Rules) {
    const auto only_action = read_ai_decision(" \n{\"action\":\"reply\"}\t\r\n");
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(only_action);
    EXPECT_EQ(only_action->action, "reply");
    EXPECT_TRUE(only_action->subject.empty() && only_action->body.empty() && only_action->contact_note.empty() &&
                only_action->reason.empty() && only_action->attachment_names.empty());

    // "confidence" is no known field and is ignored rather than making the whole decision
    // unreadable.
    const auto full = read_ai_decision(R"({"action":"skip","subject":"S","body":"B","contactNote":"N",)"
                                       R"("attachmentNames":["a.pdf","b.txt"],"reason":"R","confidence":0.9})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->subject, "S");
    EXPECT_EQ(full->body, "B");
    EXPECT_EQ(full->contact_note, "N");
    EXPECT_EQ(full->attachment_names, (std::vector<std::string>{"a.pdf", "b.txt"}));
    EXPECT_EQ(full->reason, "R");

    // Null is not the same as absent, so "reason":null is refused. A repeated "action" is refused
    // too instead of letting one of the two win, and a single wrong entry spoils the attachment
    // list. Code fences are not stripped.
    for (const char* text : {
             R"({"subject":"S"})",
             R"({"action":"reply","action":"skip"})",
             R"({"action":"reply","reason":null})",
             R"({"action":1})",
             R"({"action":"reply","attachmentNames":"a.pdf"})",
             R"({"action":"reply","attachmentNames":["a.pdf",3]})",
             R"({"action":"reply"} {"action":"skip"})",
             R"({"action":"reply"} trailing)",
             R"([{"action":"reply"}])",
             "```json\n{\"action\":\"reply\"}\n```",
             "",
         })
        EXPECT_FALSE(read_ai_decision(text)) << text;
}

} // namespace
} // namespace quill::ai
