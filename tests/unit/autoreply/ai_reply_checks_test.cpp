// What the engine makes of a provider's answer: the decision read from its text, the confidentiality guard, and
// the contact note as the contacts keep it.
#include <gtest/gtest.h>

#include "autoreply/ai_reply_checks.h"
#include "autoreply/history.h"

namespace quill::autoreply {
namespace {

// Checks the steps between a provider's raw answer and what may be sent or stored. The text is
// first parsed into a decision, a reply body can then be tested for confidential markers, and a
// contact note is flattened to one short line. The three functions share no state and are tested
// separately. The helper here reduces a parse to one string, "action|reason" on success or the
// error message on failure, so that one table can hold both outcomes; it also expects each failure
// to be marked as not transient.
std::string parsed(const std::string& text) {
    try {
        const ai::AiDecision d = parse_ai_reply_decision(text);
        return d.action + "|" + d.reason;
    } catch (const AutoReplyError& e) {
        EXPECT_FALSE(e.transient()) << text;
        return e.message();
    }
}

// The first complete object in the text is used. A stray "}" before it is skipped, braces and
// escaped quotes inside strings do not end it, and a second object after it is ignored. A missing
// reason reads as empty, but a null one, a repeated key or a missing action makes the answer
// invalid. Actions are compared exactly, so "Reply" and " skip" are well-formed yet unsupported.
TEST(ParseAiReplyDecision, FencesProseAndStringsAroundOneObject) {
    const std::string invalid(kInvalidAiResponse);
    const struct {
        std::string text, result;
    } cases[] = {
        {R"( {"action":"reply","reason":"asked"} )", "reply|asked"},
        {"```json\n{\"action\":\"skip\",\"reason\":\"spam\"}\n```", "skip|spam"},
        {"```\n{\"action\":\"skip\"}\n```", "skip|"},
        {"```JSON\n{\"action\":\"skip\"}\n```", "skip|"}, // "JSON" stays, then the object is found inside
        {"```json\n{\"action\":\"skip\"}", "skip|"},      // no closing fence: the object is found in the text
        {"Sure! Here it is: {\"action\":\"reply\",\"reason\":\"ok\"} Hope that helps.", "reply|ok"},
        {R"(} noise {"action":"skip","reason":"a } and a { and a \" in here"} {"x":1})",
         "skip|a } and a { and a \" in here"},
        {R"(Note: {"action":"skip","extra":{"nested":{"deep":true}},"reason":"n"} end)", "skip|n"},
        {R"({"action":"reply","action":"skip"})", invalid},
        {R"({"action":"skip","reason":null})", invalid},
        {R"({"reason":"no action"})", invalid},
        {"{\"action\":\"skip\"", invalid},
        {"", invalid},
        {"   ", invalid},
        {R"({"action":"Reply"})", std::string(kUnsupportedAiAction)},
        {R"({"action":" skip"})", std::string(kUnsupportedAiAction)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.result) << c.text;
}

// Covers the fields that the table above cannot show, as its helper returns just the action and
// the reason.
TEST(ParseAiReplyDecision, KeepsEveryField) {
    const ai::AiDecision d = parse_ai_reply_decision(
        R"({"action":"reply","subject":"Re: Hi","body":"Hello","contactNote":"n","attachmentNames":["a.pdf"],"reason":"r"})");
    EXPECT_EQ(d.subject, "Re: Hi");
    EXPECT_EQ(d.body, "Hello");
    EXPECT_EQ(d.contact_note, "n");
    EXPECT_EQ(d.attachment_names, std::vector<std::string>{"a.pdf"});
}

// The passing rows mark where the guard ends: "password reset" is allowed while "PassWord:" with a
// colon is not, and a json fence is allowed while fences for CPP and TypeScript are not.
TEST(ConfidentialityGuard, MarkersInAnyLetterCaseStopTheReply) {
    const struct {
        std::string text;
        bool passes;
    } cases[] = {
        {"Thanks for your order, it ships today.", true},
        {"Use the password reset link on the site.", true},
        {"Your PassWord: hunter2", false},
        {"Saved in C:\\USERS\\ann\\notes.txt", false},
        {"see /home/ann/quill", false},
        {"or /Users/ann on a Mac", false},
        {"the .ENV file", false},
        {"My API Key is", false},
        {"an access token", false},
        {"per the System Prompt", false},
        {"look at src/shell/ui_server.cpp", false},
        {"```CPP\nint main() {}\n```", false},
        {"```TypeScript\nconst x = 1;\n```", false},
        {"```json\n{}\n```", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply_passes_confidentiality_guard(c.text), c.passes) << c.text;
}

TEST(ContactNoteFromAi, OneLineOfAtMostFiveHundredCharacters) {
    // Each control or line-breaking character becomes one space, and runs are not merged: "\r",
    // "\n" and the escape byte give the three spaces before "[31m". U+0085 and U+2028 take several
    // bytes but also give a single space each.
    EXPECT_EQ(contact_note_from_ai("Wants\na yearly\tplan\r\n\x1b[31m\xc2\x85ok\xe2\x80\xa8."),
              "Wants a yearly plan   [31m ok .");
    std::string long_note;
    // 600 characters of two bytes make 1,200 bytes. A limit counted in bytes would leave 500 bytes
    // instead of the expected 1,000.
    for (int i = 0; i < 600; ++i)
        long_note += "\xc3\xa9";
    const std::string cut = contact_note_from_ai(long_note);
    EXPECT_EQ(cut.size(), 1000u) << "500 characters of two bytes";
    EXPECT_EQ(contact_note_from_ai(""), "");
}

} // namespace
} // namespace quill::autoreply
