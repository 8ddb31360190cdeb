#include "ai/email_writer.h"

#include <gtest/gtest.h>

#include "ai/ai_failure.h"
#include "ai/commands.h"
#include "database_command_test.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::ai {
namespace {

template <class F> std::string outcome(F f) {
    try {
        return f();
    } catch (const AiFailure& e) {
        return "error: " + e.sentence();
    }
}

TEST(AiEmailPrompt, Checks) {
    const std::string long_instruction = " " + std::string(20'000, 'a') + "\n";
    const struct {
        std::string instruction, mode;
        std::optional<std::string> current;
        std::string format, expected;
    } cases[] = {
        {" \n\t ", "generate", std::nullopt, "html", "error: Describe the email you want the AI to create or modify."},
        {"a" + long_instruction, "generate", std::nullopt, "html",
         "error: The AI instruction is too long. Keep it under 20,000 characters."},
        {"", "Generate", std::nullopt, "html", "error: Describe the email you want the AI to create or modify."},
        {"Sale", "Generate", std::nullopt, "html",
         "error: Choose whether to generate a new email or modify the current one."},
        {"Sale", "edit", "x", "html", "error: Choose whether to generate a new email or modify the current one."},
        {"Sale", "modify", std::nullopt, "html", "error: There is no current email to modify."},
        {"Sale", "modify", " \n ", "html", "error: There is no current email to modify."},
        {"Sale", "modify", std::string(500'001, 'x'), "html",
         "error: The current email is too large for AI modification."},
        {" Sale\n", "generate", std::string(600'000, 'x'), "plain",
         "Create a new plain email from this requirement. The output will be sent as an email, so return only the "
         "finished email content:\n\nSale"},
        {" Sale\n", "modify", "  <p>Old</p>\n", "html",
         "Modify the current html email according to this requirement. Return only the finished email "
         "content:\n\nSale\n\nCURRENT EMAIL:\n  <p>Old</p>\n"},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> current;
        if (c.current) current = *c.current;
        const auto got = outcome([&] { return build_ai_email_prompt(c.instruction, c.mode, current, c.format); });
        EXPECT_EQ(got, c.expected) << c.mode << " " << c.instruction.substr(0, 20);
    }
    // Exactly 20,000 characters (multi-byte ones count once) pass.
    std::string wide;
    for (int i = 0; i < 20'000; ++i)
        wide += "\xe4\xb8\xad";
    EXPECT_EQ(build_ai_email_prompt(" " + wide + " ", "generate", std::nullopt, "html").find("error"),
              std::string::npos);
}

TEST(AiEmailText, Cleaning) {
    const std::pair<std::string, std::string> cases[] = {
        {"\n ```html\n<html>\n</html>\n```\n", "<html>\n</html>"},
        {"```HTML<p>x</p>```", "<p>x</p>"},
        {"```Html\n<p>x</p>\n```", "Html\n<p>x</p>"},
        {"```json\n{}\n```", "json\n{}"},
        {"  Hello  ", "Hello"},
        {"Hello ```", "Hello"},
        {"```", "error: The AI provider returned an empty email."},
        {"``````", "error: The AI provider returned an empty email."},
        {"```html\n \n```", "error: The AI provider returned an empty email."},
        {"\u3000", "error: The AI provider returned an empty email."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(outcome([&] { return clean_ai_email_text(text); }), expected) << text;
}

class GenerateAiEmail : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        const std::string closed = "https://127.0.0.1:1";
        register_commands(table_, {closed, closed, closed, closed, closed + "/token", {}});
    }
    std::string refusal(nlohmann::json input) { return failure_of("generate_ai_email", {{"input", input}}); }
    secrets::ScopedCredentialStore store_{std::make_shared<secrets::MemoryCredentialStore>()};
};

TEST_F(GenerateAiEmail, KeyIsReadBeforeTheInput) {
    EXPECT_EQ(refusal({{"instruction", ""}, {"mode", "x"}, {"outputFormat", "HTML"}}),
              "The integration credential has not been configured.");
}

TEST_F(GenerateAiEmail, ChecksInOrder) {
    secrets::store_integration_credential(secrets::kAiApiKeyUser, "sk-test");
    const struct {
        std::string provider, model;
        nlohmann::json input;
        std::string expected;
    } cases[] = {
        {"OpenAI", "  ", {{"instruction", ""}, {"mode", "x"}, {"outputFormat", "x"}}, "Enter an AI model in Settings."},
        {"OpenAI",
         "m",
         {{"instruction", ""}, {"mode", "x"}, {"outputFormat", ""}},
         "Choose HTML or plain-text AI email output."},
        {"OpenAI",
         "m",
         {{"instruction", ""}, {"mode", "x"}, {"outputFormat", "HTML"}},
         "Choose HTML or plain-text AI email output."},
        {"OpenAI",
         "m",
         {{"instruction", " "}, {"mode", "x"}, {"outputFormat", nullptr}},
         "Describe the email you want the AI to create or modify."},
        {"OpenAI",
         "m",
         {{"instruction", "Sale"}, {"mode", "x"}},
         "Choose whether to generate a new email or modify the current one."},
        {"OpenAI",
         "m",
         {{"instruction", "Sale"}, {"mode", "modify"}, {"currentHtml", nullptr}},
         "There is no current email to modify."},
        {"OpenAI",
         "m",
         {{"instruction", "Sale"}, {"mode", "generate"}},
         "Select OpenAI, Claude, or Gemini in Settings."},
        {"gemini",
         " models/x ",
         {{"instruction", "Sale"}, {"mode", "generate"}},
         "The Gemini model name contains unsupported characters."},
        // A model with blanks around it is sent without them.
        {"gemini",
         " gemini-2.5-pro ",
         {{"instruction", "Sale"}, {"mode", "generate"}},
         "Unable to reach Gemini: network error: "},
    };
    for (const auto& c : cases) {
        sql("UPDATE settings SET ai_provider = '" + c.provider + "', ai_model = '" + c.model + "' WHERE id = 1");
        const auto got = refusal(c.input);
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.input.dump();
    }
}

} // namespace
} // namespace quill::ai
