// Saving, reading, listing and deleting reply rules, and the accounts a rule change switches off.
#include <gtest/gtest.h>

#include <fstream>

#include "autoreply/commands.h"
#include "autoreply/resources.h"
#include "autoreply/rule_matching.h"
#include "autoreply/rules.h"
#include "autoreply_fixture.h"

namespace quill::autoreply {
namespace {

using nlohmann::json;

// Runs the rule commands against a database and checks both their answers and the stored rows.
// rule_input() holds a valid rule, and a test replaces whole top-level fields of it, so a refusal
// comes from the field it changed. Files can be selected only for a rule that already has an id,
// so those tests save first, import files for that id and save again. Disabling or deleting a rule
// also reaches the account settings, which rule_accounts() writes directly.
json rule_input(json changes = json::object()) {
    json in = {{"name", "Prices"},
               {"priority", 10},
               {"matchMode", "all"},
               {"conditions", {{{"field", "subject"}, {"operator", "contains"}, {"value", "price"}}}},
               {"translations", {{"en", {{"subject", "Our prices"}, {"body", "See attached."}}}}},
               {"defaultLanguage", "en"},
               {"noteTemplate", ""},
               {"attachmentResourceIds", json::array()},
               {"enabled", true}};
    in.update(changes);
    return {{"input", in}};
}

class RulesTest : public AutoReplyDatabaseTest {
  protected:
    void SetUp() override {
        AutoReplyDatabaseTest::SetUp();
        register_commands(table_);
    }
    json save(json changes = json::object()) { return run_json("save_auto_reply_rule", rule_input(changes)); }
    std::string refusal(json changes) { return failure_of("save_auto_reply_rule", rule_input(changes)); }
    // The column name becomes part of the query, so it must be a literal from the test. A missing
    // row reads as an empty text.
    std::string stored(const std::string& column, std::int64_t id) {
        return value("SELECT " + column + " FROM auto_reply_rules WHERE id = " + std::to_string(id)).value_or("");
    }
    // The import does not require the rule to exist, which lets a test use the next free id as a
    // different owner.
    std::int64_t attachment(std::int64_t rule_id, const std::string& name, std::size_t size) {
        const auto path = files_ / name;
        { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }
        return import_auto_reply_resource_file(state_->database_path, "rule", rule_id, path.string(), "attachment").id;
    }
    // Accounts 1 and 2 receive mail, both answering by rules; account 1 uses `rule_id`.
    void rule_accounts(std::int64_t rule_id) {
        sql("INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (1, 'h', 'u'), (2, 'h', 'u')");
        sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (1, 'rule', 1), "
            "(2, 'rule', 1)");
        // Account 2 is in rule mode without any rule assigned. The tests use it to show which
        // accounts a change reaches.
        sql("INSERT INTO auto_reply_account_rules (smtp_account_id, rule_id) VALUES (1, " + std::to_string(rule_id) +
            ")");
    }
    // Mode and switch are joined, as in "rule/1" or "off/0", so one comparison catches a change to
    // either.
    std::string account_state(int id) {
        return value("SELECT mode || '/' || enabled FROM auto_reply_account_settings WHERE smtp_account_id = " +
                     std::to_string(id))
            .value_or("<none>");
    }

    testing::TempFolder files_{"rule-files"};
};

TEST_F(RulesTest, SaveRefusesInOrderOfItsChecks) {
    const std::string kCondition = "Every rule condition must have a supported field, operator, and value.";
    // Each entry is merged into a valid rule, so the last one, an unknown id, is reached only
    // after all field checks have passed. "EN" and "en" normalise to the same code and so count as
    // a duplicate. An array or a string for the translations gets another sentence than an empty
    // object. A new rule has no id yet, so no attachment can belong to it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"name": "   "})", "Enter a rule name and at least one condition."},
        {R"({"conditions": []})", "Enter a rule name and at least one condition."},
        {R"({"matchMode": "All"})", "Choose whether all or any rule conditions must match."},
        {R"({"priority": -1})", "Rule priority must be between 0 and 10000."},
        {R"({"priority": 10001})", "Rule priority must be between 0 and 10000."},
        {R"({"conditions": [{"field": "subject", "operator": "regex", "value": "x"}]})", kCondition},
        {R"({"conditions": [{"field": "Subject", "operator": "equals", "value": "x"}]})", kCondition},
        {R"({"conditions": [{"field": "body", "operator": "equals", "value": "  "}]})", kCondition},
        {R"({"defaultLanguage": "english language"})",
         "Enter a valid default language code, such as en, fr, or pt-BR."},
        {R"({"translations": []})", "Add at least one translated reply."},
        {R"({"translations": "en"})", "Add at least one translated reply."},
        {R"({"translations": {"EN": {"body": "b"}, "en": {"body": "b"}}})",
         "The reply language 'en' was added more than once."},
        {R"({"translations": {"123": {"body": "b"}, "en": {"body": "b"}}})",
         "The reply language code '123' is not valid."},
        {R"({"translations": {"en": {"subject": "s"}}})", "Enter a reply message for en, or remove that language."},
        {R"({"translations": {"en": {"subject": "s", "body": " \n"}}})",
         "Enter a reply message for en, or remove that language."},
        {R"({"translations": {}})", "Add at least one reply language."},
        {R"({"defaultLanguage": "fr"})", "The default reply language must be one of the configured reply languages."},
        {R"({"attachmentResourceIds": [1]})", "Save the rule before adding reply attachments."},
        {R"({"id": 44})", "The auto-reply rule no longer exists."},
    };
    for (const auto& [changes, sentence] : cases)
        EXPECT_EQ(refusal(json::parse(changes)), sentence) << changes;
    // None of the refusals may have written a row.
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_rules"), 0);
}

TEST_F(RulesTest, SaveStoresTheCompactFormsAndAnswersTheRuleReadBack) {
    // The name, the note template and the translated texts are trimmed, but the value of a
    // condition keeps its blanks. "EN_us" and "en-us" both become "en-US", which is how the
    // default language finds its translation. Unknown members such as "extra" are dropped, and a
    // missing subject is stored as an empty text.
    const json saved =
        save({{"name", "  Price  "},
              {"priority", 0},
              {"defaultLanguage", "EN_us"},
              {"noteTemplate", "  Asked about {{subject}}  "},
              {"conditions", {{{"field", "body"}, {"operator", "equals"}, {"value", " price "}}}},
              {"translations",
               {{"fr", {{"body", " Voir "}, {"extra", 1}}}, {"en-us", {{"subject", " Hi "}, {"body", " See "}}}}}});
    EXPECT_EQ(saved["name"], "Price");
    EXPECT_EQ(saved["defaultLanguage"], "en-US");
    EXPECT_EQ(saved["resources"], json::array());
    const auto id = saved["id"].get<std::int64_t>();
    EXPECT_EQ(stored("conditions_json", id), R"([{"field":"body","operator":"equals","value":" price "}])");
    EXPECT_EQ(stored("translations_json", id),
              R"({"en-US":{"body":"See","subject":"Hi"},"fr":{"body":"Voir","subject":""}})");
    EXPECT_EQ(stored("note_template", id), "Asked about {{subject}}");
    // Together with the 0 above, this shows that both ends of the priority range are allowed.
    EXPECT_EQ(save({{"priority", 10000}})["priority"], 10000);

    // An update keeps its id and creation time.
    sql("UPDATE auto_reply_rules SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    // Both times were set far back, so a renewed update time shows even if the two saves fall
    // within one second.
    const json updated = save({{"id", id}, {"name", "Renamed"}});
    EXPECT_EQ(updated["id"], id);
    EXPECT_EQ(updated["createdAt"], "2020-01-01 00:00:00");
    EXPECT_NE(updated["updatedAt"], "2020-01-01 00:00:00");
}

TEST_F(RulesTest, AttachmentsMustBeTheRulesOwnEachOnceAndWithinTheSendLimit) {
    const auto id = save()["id"].get<std::int64_t>();
    const auto a = attachment(id, "a.pdf", 10);
    const auto other = attachment(id + 1, "other.pdf", 10);
    // 13 shifted by 20 bits is 13,631,488 bytes. One such file fits within the limit, while two
    // make 27,262,976 bytes, which exceeds 25 MB by either way of counting a megabyte.
    const auto big1 = attachment(id, "big1.bin", 13u << 20);
    const auto big2 = attachment(id, "big2.bin", 13u << 20);
    const auto missing = std::string("One or more selected rule attachments are missing or unavailable.");
    EXPECT_EQ(refusal({{"id", id}, {"attachmentResourceIds", {a, a}}}),
              "A rule attachment was selected more than once.");
    // One file of another owner refuses the whole selection, with the same sentence as an id that
    // does not exist.
    EXPECT_EQ(refusal({{"id", id}, {"attachmentResourceIds", {a, other}}}), missing);
    EXPECT_EQ(refusal({{"id", id}, {"attachmentResourceIds", {999}}}), missing);
    EXPECT_EQ(refusal({{"id", id}, {"attachmentResourceIds", {big1, big2}}}),
              "Email attachments exceed the 25 MB total limit.");
    // The selection keeps the order given, with big1 before a although a was imported first. The
    // resources list all three files of the rule, selected or not.
    const json saved = save({{"id", id}, {"attachmentResourceIds", {big1, a}}});
    EXPECT_EQ(saved["attachmentResourceIds"], json({big1, a}));
    EXPECT_EQ(saved["resources"].size(), 3u);
}

TEST_F(RulesTest, SavingARuleDisabledSwitchesOffEveryRuleAccountLeftWithoutAnEnabledRule) {
    const auto assigned = save()["id"].get<std::int64_t>();
    rule_accounts(assigned);
    sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient) "
        "VALUES (3, 'AI', 'h', 25, 'none', 'u', 'ai@example.org', 'o@example.org')");
    // This account answers by AI and needs no rule, so the changes below must leave it alone.
    sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (3, 'ai', 1)");
    const auto unrelated = save({{"name", "Other"}})["id"].get<std::int64_t>();
    EXPECT_EQ(account_state(2), "rule/1") << "enabling changes no account";

    // Disabling a rule looks at every account in rule mode, not just at those assigned to it.
    // Account 1 still has an enabled rule and stays on; account 2 has none and is switched off.
    save({{"id", unrelated}, {"enabled", false}});
    EXPECT_EQ(account_state(1), "rule/1");
    EXPECT_EQ(account_state(2), "off/0") << "never assigned this rule, but left without any";
    EXPECT_EQ(account_state(3), "ai/1");
    // Now the only rule of account 1 is disabled as well, so it follows.
    save({{"id", assigned}, {"enabled", false}});
    EXPECT_EQ(account_state(1), "off/0");
}

TEST_F(RulesTest, DeletingARuleRemovesItsAssignmentsFilesAndSwitchesAccountsOff) {
    const auto id = save()["id"].get<std::int64_t>();
    rule_accounts(id);
    const auto file = attachment(id, "a.pdf", 3);
    // The path is read before the deletion, which removes the row that holds it.
    const std::string copy =
        value("SELECT stored_path FROM auto_reply_resources WHERE id = " + std::to_string(file)).value();
    EXPECT_EQ(run("delete_auto_reply_rule", {{"ruleId", id}}), "null");
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_rules"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_account_rules"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_resources"), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(account_state(1), "off/0");
    // Deleting a rule that does not exist is no error.
    EXPECT_EQ(run("delete_auto_reply_rule", {{"ruleId", 999}}), "null");
}

TEST_F(RulesTest, ListingIsByPriorityThenNameAndADamagedRuleIsListedButNeverMatches) {
    save({{"name", "Banana"}, {"priority", 5}});
    save({{"name", "apple"}, {"priority", 5}});
    save({{"name", "Late"}, {"priority", 50}});
    // Written with SQL because a save would refuse such data. The three columns are damaged in
    // different ways: JSON cut short, no JSON at all, and a valid list holding a text where an id
    // belongs.
    sql("INSERT INTO auto_reply_rules (name, priority, conditions_json, translations_json, "
        "attachment_resource_ids_json) VALUES ('Damaged', 1, '[{\"field\":', 'nope', '[\"x\"]')");
    const json listed = run_json("list_auto_reply_rules");
    std::vector<std::string> names;
    for (const auto& r : listed)
        names.push_back(r["name"].get<std::string>());
    // Equal priorities are ordered by name without regard to case; by byte value "Banana" would
    // come before "apple".
    EXPECT_EQ(names, (std::vector<std::string>{"Damaged", "apple", "Banana", "Late"}));
    // Unreadable columns come back as empty values of the expected type, so one damaged rule does
    // not break the listing. The flag that marks the damage stays in the record and is not part of
    // the answer.
    EXPECT_EQ(listed[0]["conditions"], json::array());
    EXPECT_EQ(listed[0]["translations"], json::object());
    EXPECT_EQ(listed[0]["attachmentResourceIds"], json::array());
    EXPECT_FALSE(listed[0].contains("conditionsUnreadable"));

    const auto damaged = read_auto_reply_rule(state_->database_path, listed[0]["id"].get<std::int64_t>());
    // The flag is what keeps this rule from answering: its conditions read as an empty list, and
    // an empty list in mode "all" would otherwise match every message.
    EXPECT_TRUE(damaged.conditions_unreadable);
    EXPECT_EQ(damaged.match_mode, "all");
    PendingMessage m;
    m.sender_email = "ann@example.com";
    m.subject = "anything";
    EXPECT_FALSE(rule_matches_message(damaged, m));
}

} // namespace
} // namespace quill::autoreply
