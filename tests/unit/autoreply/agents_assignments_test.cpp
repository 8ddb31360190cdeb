// AI agents as stored data, and the assignment of agents or rules to each receiving account.
#include <gtest/gtest.h>

#include <fstream>

#include "autoreply/commands.h"
#include "autoreply/resources.h"
#include "autoreply_fixture.h"

namespace quill::autoreply {
namespace {

using nlohmann::json;

json agent_input(json changes = json::object()) {
    json in = {{"name", "Helper"},         {"description", "Sales questions"},
               {"prompt", "Be kind."},     {"allowedTopics", "prices"},
               {"blockedTopics", "legal"}, {"defaultLanguage", "en"},
               {"contextMessages", 8},     {"enabled", true}};
    in.update(changes);
    return {{"input", in}};
}

class AgentsTest : public AutoReplyDatabaseTest {
  protected:
    void SetUp() override {
        AutoReplyDatabaseTest::SetUp();
        register_commands(table_);
    }
    json save(json changes = json::object()) { return run_json("save_auto_reply_agent", agent_input(changes)); }
    std::string refusal(json changes) { return failure_of("save_auto_reply_agent", agent_input(changes)); }
};

TEST_F(AgentsTest, SaveChecksTrimsAndNormalises) {
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"name", "  "}}, "Enter an agent name and prompt."},
        {{{"prompt", ""}}, "Enter an agent name and prompt."},
        {{{"contextMessages", 0}}, "Conversation context must be between 1 and 30 messages."},
        {{{"contextMessages", 31}}, "Conversation context must be between 1 and 30 messages."},
        {{{"defaultLanguage", ""}}, "Enter a valid default language code, such as en, fr, or pt-BR."},
        {{{"id", 77}}, "The auto-reply agent no longer exists."},
    };
    for (const auto& [changes, sentence] : cases)
        EXPECT_EQ(refusal(changes), sentence) << changes.dump();
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_agents"), 0);

    const json saved = save(
        {{"name", " Helper "}, {"defaultLanguage", "pt_br"}, {"contextMessages", 1}, {"blockedTopics", " legal\n"}});
    EXPECT_EQ(saved["name"], "Helper");
    EXPECT_EQ(saved["defaultLanguage"], "pt-BR");
    EXPECT_EQ(saved["blockedTopics"], "legal");
    EXPECT_EQ(saved["sourceFolder"], "");
    EXPECT_EQ(saved["resources"], json::array());
    EXPECT_EQ(save({{"contextMessages", 30}})["contextMessages"], 30);

    const auto id = saved["id"].get<std::int64_t>();
    sql("UPDATE auto_reply_agents SET source_folder = '/imported', created_at = '2020-01-01 00:00:00'");
    const json updated = save({{"id", id}, {"prompt", " New prompt "}, {"enabled", false}});
    EXPECT_EQ(updated["prompt"], "New prompt");
    EXPECT_EQ(updated["sourceFolder"], "/imported");
    EXPECT_EQ(updated["createdAt"], "2020-01-01 00:00:00");
    EXPECT_EQ(updated["enabled"], false);
}

TEST_F(AgentsTest, ListingByNameAndDeletionWithFilesAndAssignments) {
    save({{"name", "beta"}});
    const auto alpha = save({{"name", "Alpha"}})["id"].get<std::int64_t>();
    const json listed = run_json("list_auto_reply_agents");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["name"], "Alpha");
    EXPECT_EQ(listed[1]["name"], "beta");

    testing::TempFolder files("agent-files");
    { std::ofstream(files / "faq.md") << "faq"; }
    { std::ofstream(files / "terms.pdf") << "pdf"; }
    import_auto_reply_resource_file(state_->database_path, "agent", alpha, (files / "faq.md").string(), "knowledge");
    import_auto_reply_resource_file(state_->database_path, "agent", alpha, (files / "terms.pdf").string(),
                                    "attachment");
    EXPECT_EQ(run_json("list_auto_reply_agents")[0]["resources"].size(), 2u);
    sql("INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (1, 'h', 'u')");
    run("save_auto_reply_assignment", {{"input",
                                        {{"smtpAccountId", 1},
                                         {"mode", "ai"},
                                         {"enabled", true},
                                         {"agentIds", {alpha}},
                                         {"ruleIds", json::array()}}}});
    message(1);
    sql("INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, sender_email, action, "
        "status) VALUES (1, 1, 'ai', " +
        std::to_string(alpha) + ", 'a@x.org', 'reply', 'sent')");

    EXPECT_EQ(run("delete_auto_reply_agent", {{"agentId", alpha}}), "null");
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_agents"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_account_agents"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_resources"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path() / "auto-reply" / ("agent-" + std::to_string(alpha))));
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_history"), 1) << "history outlives its agent";
    EXPECT_EQ(run("delete_auto_reply_agent", {{"agentId", 999}}), "null");
}

class AssignmentsTest : public AutoReplyDatabaseTest {
  protected:
    void SetUp() override {
        AutoReplyDatabaseTest::SetUp();
        register_commands(table_);
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient) "
            "VALUES (3, 'Alpha', 'h', 25, 'none', 'u', 'alpha@example.org', 'o@example.org'), "
            "(4, 'Send only', 'h', 25, 'none', 'u', 'send@example.org', 'o@example.org')");
        sql("INSERT INTO imap_accounts (smtp_account_id, host, username, sort_order) VALUES (1, 'h', 'u', 2), "
            "(2, 'h', 'u', 1), (3, 'h', 'u', 2)");
        sql("INSERT INTO auto_reply_rules (id, name, enabled) VALUES (7, 'A', 1), (2, 'B', 1), (5, 'C', 1), "
            "(6, 'Off', 0)");
        sql("INSERT INTO auto_reply_agents (id, name, prompt, enabled) VALUES (1, 'Agent', 'p', 1), "
            "(8, 'Sleeping', 'p', 0)");
    }
    std::string save(json changes) {
        json in = {
            {"smtpAccountId", 1}, {"mode", "rule"}, {"enabled", true}, {"agentIds", json::array()}, {"ruleIds", {7}}};
        in.update(changes);
        try {
            return run("save_auto_reply_assignment", {{"input", in}});
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
    }
    std::string lists(int account = 1) {
        const std::string id = std::to_string(account);
        return value("SELECT mode || '/' || enabled || '/' || "
                     "(SELECT COALESCE(group_concat(agent_id || ':' || priority), '') FROM "
                     "(SELECT * FROM auto_reply_account_agents WHERE smtp_account_id = " +
                     id +
                     " ORDER BY priority)) || '/' || "
                     "(SELECT COALESCE(group_concat(rule_id || ':' || priority), '') FROM "
                     "(SELECT * FROM auto_reply_account_rules WHERE smtp_account_id = " +
                     id + " ORDER BY priority)) FROM auto_reply_account_settings WHERE smtp_account_id = " + id)
            .value_or("<none>");
    }
};

TEST_F(AssignmentsTest, SaveRefusalsLeaveThePreviousAssignment) {
    ASSERT_EQ(save({{"ruleIds", {7, 2, 5}}}), "null");
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"mode", "AI"}}, "Select AI, rule-based, or off for this account."},
        {{{"mode", " ai"}}, "Select AI, rule-based, or off for this account."},
        {{{"mode", "ai"}, {"agentIds", json::array()}}, "Select at least one AI agent for this account."},
        {{{"ruleIds", json::array()}}, "Select at least one rule for this account."},
        {{{"smtpAccountId", 4}}, "The selected receive account is no longer available."},
        {{{"smtpAccountId", 99}}, "The selected receive account is no longer available."},
        {{{"mode", "off"}, {"ruleIds", {3, 3}}}, "The same auto-reply worker cannot be assigned more than once."},
        {{{"ruleIds", {7, 6}}}, "One or more selected auto-reply workers are disabled or unavailable."},
        {{{"ruleIds", {7, 40}}}, "One or more selected auto-reply workers are disabled or unavailable."},
        {{{"mode", "ai"}, {"agentIds", {1, 8}}},
         "One or more selected auto-reply workers are disabled or unavailable."},
    };
    for (const auto& [changes, sentence] : cases)
        EXPECT_EQ(save(changes), sentence) << changes.dump();
    EXPECT_EQ(lists(), "rule/1//7:0,2:1,5:2");
}

TEST_F(AssignmentsTest, SavesReplaceTheListsAndMoveActivationOnlyWhenEnabled) {
    ASSERT_EQ(save({{"mode", "ai"}, {"agentIds", {1}}}), "null");
    EXPECT_EQ(lists(), "ai/1/1:0/");
    ASSERT_EQ(save({{"ruleIds", {7, 2, 5}}, {"agentIds", {1}}}), "null");
    EXPECT_EQ(lists(), "rule/1//7:0,2:1,5:2");

    sql("UPDATE auto_reply_account_settings SET activated_at = '2020-01-01 00:00:00'");
    ASSERT_EQ(save({{"ruleIds", {7, 2, 5}}}), "null");
    EXPECT_NE(value("SELECT activated_at FROM auto_reply_account_settings"), "2020-01-01 00:00:00");
    sql("UPDATE auto_reply_account_settings SET activated_at = '2020-01-01 00:00:00'");
    ASSERT_EQ(save({{"mode", "ai"}, {"enabled", false}, {"agentIds", json::array()}}), "null");
    EXPECT_EQ(lists(), "ai/0//");
    EXPECT_EQ(value("SELECT activated_at FROM auto_reply_account_settings"), "2020-01-01 00:00:00");
    // Off never switches on, and its ids are not checked against the rules.
    ASSERT_EQ(save({{"mode", "off"}, {"ruleIds", {6, 40}}}), "null");
    EXPECT_EQ(lists(), "off/0//");
}

TEST_F(AssignmentsTest, TheListShowsReceivingAccountsInDisplayOrderThenName) {
    ASSERT_EQ(save({{"smtpAccountId", 3}, {"ruleIds", {5, 7}}}), "null");
    sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (4, 'ai', 1)");
    sql("UPDATE auto_reply_rules SET enabled = 0 WHERE id = 5");
    const json listed = run_json("list_auto_reply_assignments");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], json({{"smtpAccountId", 2},
                               {"accountName", "Second"},
                               {"accountEmail", "two@example.org"},
                               {"mode", "off"},
                               {"enabled", false},
                               {"agentIds", json::array()},
                               {"ruleIds", json::array()}}));
    EXPECT_EQ(listed[1]["accountName"], "Alpha");
    EXPECT_EQ(listed[1]["ruleIds"], json({5, 7})) << "a disabled rule stays listed";
    EXPECT_EQ(listed[1]["enabled"], true);
    EXPECT_EQ(listed[2]["accountName"], "Main");
}

} // namespace
} // namespace quill::autoreply
