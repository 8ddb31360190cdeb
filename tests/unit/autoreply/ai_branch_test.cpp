// The AI branch inside the pass, up to the provider request: routing failures, the deterministic skips with their
// rows, and the failures after the claim that need no provider (files, key, model, context size).
#include <gtest/gtest.h>

#include <filesystem>

#include "ai_agent_fixture.h"
#include "autoreply/ai_branch.h"
#include "autoreply/auto_reply_pass.h"
#include "recording_transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::autoreply {
namespace {

// Nothing may reach a provider here: the discard port of loopback refuses every connection.
ai::ServiceEndpoints unreachable() {
    const std::string origin = "https://127.0.0.1:9";
    return {origin, origin, origin, origin, origin + "/token", {}};
}

class AiBranchTest : public AiAgentTest {
  protected:
    void SetUp() override {
        AiAgentTest::SetUp();
        ai_mode();
        services_.send = {transport_, [] { return std::chrono::system_clock::now(); }};
        services_.clock = {[] { return std::chrono::system_clock::now(); }, [](std::chrono::milliseconds) {}};
        services_.ai = std::make_shared<GuardedAiBranch>(services_, unreachable());
    }
    void incoming(int id, const std::string& sender, const std::string& subject, const std::string& body = "") {
        sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, subject, text_body) "
            "VALUES (" +
            std::to_string(id) + ", 1, " + std::to_string(id) + ", '2026-06-01T10:00:00+00:00', '" + sender + "', '" +
            subject + "', '" + body + "')");
    }
    std::vector<std::string> pass() {
        return process_pending_auto_replies(state_->database_path, "2026-01-01T00:00:00+00:00", {}, services_);
    }
    std::string history(int id) {
        return value("SELECT mode || '/' || action || '/' || status || '/' || coalesce(agent_id, '-') || '/' || "
                     "coalesce(nullif(error_kind, ''), '-') || '/' || attempt_count || '/' || detail FROM "
                     "auto_reply_history "
                     "WHERE incoming_email_id = " +
                     std::to_string(id))
            .value_or("<none>");
    }

    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    std::shared_ptr<testing::RecordingTransport> transport_ = std::make_shared<testing::RecordingTransport>();
    AutoReplyServices services_;
};

TEST_F(AiBranchTest, WithoutAnEnabledAgentEachMessageFailsBeforeAnyClaim) {
    agent({.id = 1, .enabled = false});
    incoming(1, "ann@example.com", "Hello");
    EXPECT_EQ(pass(), std::vector<std::string>{"ann@example.com: No enabled AI agent is assigned to this account."});
    EXPECT_EQ(history(1), "ai/error/failed/-/permanent/1/No enabled AI agent is assigned to this account.");
}

TEST_F(AiBranchTest, DeterministicSkipsAreRecordedWithTheRoutedAgent) {
    agent({.id = 4, .description = "Refunds", .allowed = "refund", .blocked = "lawyer"});
    incoming(1, "noreply@shop.example", "Refund");
    incoming(2, "ann@example.com", "Refund", "from my lawyer");
    incoming(3, "bob@example.com", "Weather", "is nice");
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(history(1), "ai/skip/skipped/4/-/0/Automated or no-reply sender");
    EXPECT_EQ(history(2), "ai/skip/skipped/4/-/0/Blocked topic");
    EXPECT_EQ(history(3), "ai/skip/skipped/4/-/0/Outside configured allowed topics");
    EXPECT_TRUE(transport_->sent().empty());
}

TEST_F(AiBranchTest, FailuresAfterTheClaimThatNeedNoProviderArePermanent) {
    agent({.id = 4});
    const auto file = resource(4, "Terms.pdf", "%PDF", "attachment");
    incoming(1, "ann@example.com", "Hello");
    std::filesystem::remove(stored_path(file.id));
    EXPECT_EQ(pass(),
              std::vector<std::string>{"ann@example.com: Attachment not found in Quillstone storage: Terms.pdf"});
    EXPECT_EQ(history(1), "ai/error/failed/4/permanent/1/Attachment not found in Quillstone storage: Terms.pdf");
    sql("DELETE FROM auto_reply_resources");

    // Each in turn: no key stored, then a blank model, a context too large, a provider value not of the three.
    const struct {
        std::string setup, failure;
    } cases[] = {
        {"SELECT 1", "The integration credential has not been configured."},
        {"UPDATE settings SET ai_model = '  '", "Enter an AI model in Settings."},
        {"UPDATE settings SET ai_model = 'gpt-5-mini'; UPDATE incoming_emails SET text_body = "
         "replace(hex(zeroblob(150001)), '0', 'x') WHERE id = 4",
         "The auto-reply context is too large. Reduce the agent knowledge or conversation history."},
        {"UPDATE settings SET ai_provider = 'OpenAI'", "Select OpenAI, Claude, or Gemini in Settings."},
    };
    for (int i = 0; i < 4; ++i) {
        const int id = i + 2;
        incoming(id, "sender" + std::to_string(id) + "@example.com", "Hello");
        sql(cases[i].setup);
        EXPECT_EQ(pass().size(), 1u) << cases[i].failure;
        EXPECT_EQ(history(id), "ai/error/failed/4/permanent/1/" + cases[i].failure);
        secrets::store_integration_credential(secrets::kAiApiKeyUser, "sk-test");
    }
    EXPECT_TRUE(transport_->sent().empty());
}

} // namespace
} // namespace quill::autoreply
