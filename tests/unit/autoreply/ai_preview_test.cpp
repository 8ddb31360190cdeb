// The AI dry run through its command: the account's assignment, the agent routing chooses, the deterministic
// checks, the preferred language and the agent's files, with nothing written.
#include <gtest/gtest.h>

#include <filesystem>

#include "ai_agent_fixture.h"
#include "autoreply/commands.h"

namespace quill::autoreply {
namespace {

using nlohmann::json;

// Runs the preview command against a real test database and compares its JSON answer or its error
// sentence. A sample passes through the input checks, the account's assignment, routing and the
// topic and sender checks, and the answer then names the agent, the language and the files. Setup
// registers the commands after the base fixture is ready, since the tests reach the preview by its
// command name. The input() helper supplies a sample that mentions a refund, so a test changes
// only the part it is about.
class PreviewTest : public AiAgentTest {
  protected:
    void SetUp() override {
        AiAgentTest::SetUp();
        register_commands(table_);
    }
    // The default sender has capitals and a trailing space, so every test using it also shows that
    // such an address is accepted. An empty language means that the sample names none.
    json input(const std::string& sender = "Ann@Example.com ", const std::string& subject = "Refund please",
               const std::string& body = "Where is my refund?", const std::string& language = "") {
        return {{"input",
                 {{"smtpAccountId", 1},
                  {"senderEmail", sender},
                  {"subject", subject},
                  {"body", body},
                  {"language", language}}}};
    }
};

// No assignment exists yet when the first two samples are refused, which proves that the sender
// and the language are checked before the account is looked up.
TEST_F(PreviewTest, SampleAndAssignmentAreCheckedFirst) {
    EXPECT_EQ(failure_of("preview_auto_reply_ai", input("  ")), "Enter a sample sender email for the dry run.");
    EXPECT_EQ(failure_of("preview_auto_reply_ai", input("a@example.com", "s", "b", "english!")),
              "Enter a valid sample language code, such as en, fr, or pt-BR.");
    const std::string unassigned = "Select an enabled AI account assignment for the dry run.";
    EXPECT_EQ(failure_of("preview_auto_reply_ai", input()), unassigned);
    // Each state is wrong in one way: first no row at all, then an enabled row in rule mode, then
    // AI mode switched off. All three give the same sentence.
    sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (1, 'rule', 1)");
    EXPECT_EQ(failure_of("preview_auto_reply_ai", input()), unassigned);
    sql("UPDATE auto_reply_account_settings SET mode = 'ai', enabled = 0");
    EXPECT_EQ(failure_of("preview_auto_reply_ai", input()), unassigned);
    // With the assignment valid at last, the failure moves on to the next step, finding an enabled
    // agent.
    sql("UPDATE auto_reply_account_settings SET enabled = 1");
    EXPECT_EQ(failure_of("preview_auto_reply_ai", input()), "No enabled AI agent is assigned to this account.");
}

TEST_F(PreviewTest, AReadySampleShowsTheRouteLanguageAndFilesAndAMissingFileIsOnlyAWarning) {
    ai_mode();
    agent({.id = 1, .description = "General", .priority = 1, .language = "fr"});
    // Agent 1 comes first by priority, so agent 2 can win only by score. That score is 1, not 2,
    // because "Refunds" in the description is a different word from "refund" in the sample.
    agent({.id = 2, .description = "Refunds and returns", .allowed = "refund", .priority = 2, .language = "de"});
    resource(2, "faq.md", "Refunds take five days.");
    const auto gone = resource(2, "Terms.pdf", "%PDF", "attachment");
    resource(1, "other.md", "not this agent's");
    // The whole object is compared, so a field added to the answer must be added here too. The
    // sample has no language, which leaves the agent's "de" as the preferred one.
    EXPECT_EQ(run_json("preview_auto_reply_ai", input()),
              json::parse(R"({"agentId":2,"agentName":"Agent 2","routingScore":1,"usedFallback":false,)"
                          R"("preferredLanguage":"de","decision":"ready","detail":)"
                          R"("Deterministic checks passed. No provider was called and no email was sent.",)"
                          R"("matchedTerms":["refund"],"knowledgeFiles":["faq.md"],"attachmentFiles":["Terms.pdf"],)"
                          R"("warnings":[]})"));

    // The row stays, so the file is still listed under attachmentFiles and is also reported as
    // missing.
    std::filesystem::remove(stored_path(gone.id));
    // The sample's own language now wins over the agent's "de" and is rewritten from "en_gb" to
    // "en-GB".
    const json answer = run_json("preview_auto_reply_ai", input("ann@example.com", "Refund", "", "en_gb"));
    EXPECT_EQ(answer["warnings"], json::array({"Missing managed resource: Terms.pdf"}));
    EXPECT_EQ(answer["attachmentFiles"], json::array({"Terms.pdf"}));
    EXPECT_EQ(answer["decision"], "ready");
    EXPECT_EQ(answer["preferredLanguage"], "en-GB");
    // Checked after both dry runs, so neither may have left a history row.
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_history"), 0);
}

// Each sample isolates one check. The first keeps the default refund text, so only its sender can
// cause the skip; the second holds both an allowed and a blocked topic, and the blocked one
// decides.
TEST_F(PreviewTest, TheDeterministicChecksDecideSkips) {
    ai_mode();
    agent({.id = 1, .description = "Refunds", .allowed = "refund, order status", .blocked = "lawyer", .priority = 1});
    const struct {
        json sample;
        std::string detail;
    } cases[] = {
        {input("no-reply@shop.example"), "Automated or no-reply sender"},
        {input("ann@example.com", "Refund", "My lawyer says"), "Blocked topic"},
        {input("ann@example.com", "Hello", "Nice weather"), "Outside configured allowed topics"},
    };
    for (const auto& c : cases) {
        const json answer = run_json("preview_auto_reply_ai", c.sample);
        EXPECT_EQ(answer["decision"], "skip") << c.detail;
        EXPECT_EQ(answer["detail"], c.detail);
    }
    // The third sample matches no routing term, yet the only agent still takes it as the fallback.
    // The skip therefore comes from its allowed topics, not from a failure to find an agent.
    EXPECT_EQ(run_json("preview_auto_reply_ai", cases[2].sample)["usedFallback"], true);
}

} // namespace
} // namespace quill::autoreply
