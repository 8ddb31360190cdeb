// Saving, archiving and deleting custom field definitions, and the contact-sync pass that follows each change.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contacts/commands.h"
#include "contacts/follow_ups.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// Runs the custom field commands against a test database and checks their answers, the stored rows
// and the number of contact-sync passes they start. The real pass is swapped for one that only
// counts, and every command is followed by a wait for the background work, so a count read after a
// command is settled. Rows that the commands under test would not write, such as contacts with odd
// JSON, go in through plain SQL, which starts no pass. Stored text is read back over a separate
// connection.
class CustomFields : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        set_contact_sync_pass([this](const std::filesystem::path&) {
            ++sync_passes_;
            return records::ContactSyncRunResult{};
        });
    }
    // The installed pass holds a pointer to this fixture, and each test gets a fixture of its own,
    // so it has to be removed before this one is destroyed.
    void TearDown() override { set_contact_sync_pass(nullptr); }
    // The pass that follows a change runs in the background; each change's own pass is counted.
    void after_command() override { wait_for_contact_sync_follow_ups(); }

    json save(json input) { return run_json("save_contact_custom_field", {{"input", std::move(input)}}); }
    std::string save_failure(json input) {
        return failure_of("save_contact_custom_field", {{"input", std::move(input)}});
    }
    // Reads the first column of the first row and does not look at what the step answered, so the
    // query must yield a row. The connection is its own, so it sees what a command has committed.
    std::string text_of(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        statement.step();
        return statement.column<std::string>(0);
    }

    // Atomic because the pass increments it on a background thread while the test thread reads it.
    std::atomic<int> sync_passes_{0};
};

TEST_F(CustomFields, SavingNormalisesKeyAndChoicesAndAnswersTheStoredDefinition) {
    const auto saved = save({{"label", " Customer ref "},
                             {"key", " Customer_Ref "},
                             {"fieldType", "multi_select"},
                             {"options", {"b", "B", "a", " b ", "", "  "}}});
    EXPECT_EQ(saved["label"], "Customer ref");
    EXPECT_EQ(saved["key"], "customer_ref");
    // Choices are trimmed, blanks dropped, exact repeats merged, and the rest put in byte order.
    // Here " b " becomes a second "b" and goes away, while "B" and "b" stay apart, and the capital
    // sorts before "a".
    EXPECT_EQ(saved["options"], json({"B", "a", "b"}));
    EXPECT_EQ(saved["archived"], false);
    EXPECT_EQ(text_of("SELECT options_json FROM contact_custom_fields"), R"(["B","a","b"])");
    // One successful save starts exactly one pass.
    EXPECT_EQ(sync_passes_, 1);

    // A text field keeps the choices it was sent, normalised; options may be left out.
    EXPECT_EQ(save({{"label", "Note"}, {"key", "note"}, {"fieldType", "text"}, {"options", {"x", " x"}}})["options"],
              json({"x"}));
    EXPECT_EQ(save({{"label", "Age"}, {"key", "age"}, {"fieldType", "number"}})["options"], json::array());
}

// The first rows break several rules at once, so the sentence that comes back shows which check
// runs first: a blank label wins over a bad key and type, and a bad key wins over a bad type. The
// type is matched as sent, so "Text" and " text" are refused, although a key would be trimmed and
// lower-cased.
TEST_F(CustomFields, SavingRefusesBadInputInTheOrderLabelKeyTypeChoices) {
    const std::string key_rule = "Field keys must start with a letter and contain only letters, numbers, or "
                                 "underscores.";
    const struct {
        json input;
        std::string sentence;
    } cases[] = {
        {{{"label", "  "}, {"key", "1x"}, {"fieldType", "bad"}}, "Field label is required."},
        {{{"label", "L"}, {"key", "1tier"}, {"fieldType", "bad"}}, key_rule},
        {{{"label", "L"}, {"key", "tiér"}, {"fieldType", "text"}}, key_rule},
        {{{"label", "L"}, {"key", "ti-er"}, {"fieldType", "text"}}, key_rule},
        {{{"label", "L"}, {"key", " "}, {"fieldType", "text"}}, key_rule},
        {{{"label", "L"}, {"key", "tier"}, {"fieldType", "Text"}}, "Choose a supported custom field type."},
        {{{"label", "L"}, {"key", "tier"}, {"fieldType", " text"}}, "Choose a supported custom field type."},
        {{{"label", "L"}, {"key", "tier"}, {"fieldType", "single_select"}, {"options", {"", "  "}}},
         "Add at least one choice for a select field."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(save_failure(c.input), c.sentence) << c.input.dump();
    // Joining an empty string to the count turns it into text for text_of. A refused save must
    // leave no row and start no pass.
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM contact_custom_fields"), "0");
    EXPECT_EQ(sync_passes_, 0);
}

TEST_F(CustomFields, KeysAreUniqueInAnyCaseAndNeverChange) {
    const auto tier = save({{"label", "Tier"}, {"key", "tier"}, {"fieldType", "text"}});
    // The key is lower-cased before it is stored, so "TIER" meets the existing "tier" at the
    // database's unique constraint, and the constraint's own message ends the sentence.
    EXPECT_EQ(save_failure({{"label", "Other"}, {"key", "TIER"}, {"fieldType", "text"}}),
              "Unable to add the contact field: UNIQUE constraint failed: contact_custom_fields.field_key");

    const auto id = tier["id"].get<std::int64_t>();
    // An id turns the save into an update. " TIER " normalises to the stored "tier" and so counts
    // as unchanged, while label, type and choices may all be replaced.
    const auto updated = save(
        {{"id", id}, {"label", "Level"}, {"key", " TIER "}, {"fieldType", "single_select"}, {"options", {"Gold"}}});
    EXPECT_EQ(updated["label"], "Level");
    EXPECT_EQ(updated["fieldType"], "single_select");
    // The row is updated in place, so its creation time survives.
    EXPECT_EQ(updated["createdAt"], tier["createdAt"]);
    EXPECT_EQ(save_failure({{"id", id}, {"label", "Level"}, {"key", "level"}, {"fieldType", "text"}}),
              "A custom field key cannot be changed after creation.");
    EXPECT_EQ(save_failure({{"id", 404}, {"label", "Level"}, {"key", "tier"}, {"fieldType", "text"}}),
              "The contact field no longer exists.");

    // A key stored with capitals (by an older version) cannot be matched by any normalised key.
    sql("INSERT INTO contact_custom_fields (id, label, field_key, field_type) VALUES (9, 'Old', 'OldKey', 'text')");
    EXPECT_EQ(save_failure({{"id", 9}, {"label", "Old"}, {"key", "OldKey"}, {"fieldType", "text"}}),
              "A custom field key cannot be changed after creation.");
}

TEST_F(CustomFields, ArchivingKeepsValuesAndAMissingFieldIsNamed) {
    const auto id = save({{"label", "Tier"}, {"key", "tier"}, {"fieldType", "text"}})["id"].get<std::int64_t>();
    sql("INSERT INTO contacts (id, email, custom_fields, consent_source) VALUES (1, 'a@x.com', '{\"tier\":\"Gold\"}', "
        "'t')");
    run("set_contact_custom_field_archived", {{"fieldId", id}, {"archived", true}});
    // Archived fields are left out of the list unless includeArchived asks for them.
    EXPECT_EQ(run_json("list_contact_custom_fields").size(), 0u);
    EXPECT_EQ(run_json("list_contact_custom_fields", {{"includeArchived", true}})[0]["archived"], true);
    EXPECT_EQ(text_of("SELECT custom_fields FROM contacts"), R"({"tier":"Gold"})");
    run("set_contact_custom_field_archived", {{"fieldId", id}, {"archived", false}});
    EXPECT_EQ(run_json("list_contact_custom_fields")[0]["archived"], false);
    // One pass each for the save, the archiving and the restoring; the listings in between start
    // none.
    EXPECT_EQ(sync_passes_, 3);

    for (const char* command : {"set_contact_custom_field_archived", "delete_contact_custom_field"})
        EXPECT_EQ(failure_of(command, {{"fieldId", 404}, {"archived", true}}), "The contact field no longer exists.")
            << command;
}

// Each row is a different case for removing "tier": held beside another value, held under a key in
// other case, a JSON array, text that is not JSON, and a null value in a deleted, archived
// contact. The fixed old updated_at shows afterwards which rows were written.
constexpr const char* kValues = R"SQL(
INSERT INTO contacts (id, email, custom_fields, consent_source, updated_at) VALUES
    (1, 'a@x.com', '{"tier":"Gold","plan":"A"}', 't', '2024-01-01 00:00:00'),
    (2, 'b@x.com', '{"Tier":"Gold"}', 't', '2024-01-01 00:00:00'),
    (3, 'c@x.com', '[]', 't', '2024-01-01 00:00:00'),
    (4, 'd@x.com', 'not json', 't', '2024-01-01 00:00:00'),
    (5, 'e@x.com', '{"z":1,"tier":null,"a":[true]}', 't', '2024-01-01 00:00:00');
UPDATE contacts SET status = 'deleted', archived_at = '2024-02-01 00:00:00' WHERE id = 5;
)SQL";

TEST_F(CustomFields, DeletingRemovesTheValueFromEveryContactThatHoldsIt) {
    const auto id = save({{"label", "Tier"}, {"key", "tier"}, {"fieldType", "text"}})["id"].get<std::int64_t>();
    sql(kValues);
    run("delete_contact_custom_field", {{"fieldId", id}});
    // Contacts 1 and 5 lose the key and get a new updated_at, so a null value and a deleted
    // contact count too. Contact 5 comes back as "a" before "z" because the JSON library writes
    // object keys in sorted order. The other three keep both text and time.
    const std::vector<std::string> expected = {R"({"plan":"A"}|)", R"({"Tier":"Gold"}|2024-01-01 00:00:00)",
                                               "[]|2024-01-01 00:00:00", "not json|2024-01-01 00:00:00",
                                               R"({"a":[true],"z":1}|)"};
    for (int contact = 1; contact <= 5; ++contact) {
        // The time of a rewrite cannot be known beforehand, so a changed updated_at is shown as
        // empty and only the untouched one is printed.
        const std::string row = text_of("SELECT custom_fields || '|' || CASE WHEN updated_at = '2024-01-01 00:00:00' "
                                        "THEN updated_at ELSE '' END FROM contacts WHERE id = " +
                                        std::to_string(contact));
        EXPECT_EQ(row, expected[contact - 1]) << contact;
    }
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM contact_custom_fields"), "0");
    // The save and the delete, one pass each.
    EXPECT_EQ(sync_passes_, 2);
}

// Removing the values and removing the definition stand or fall together: when one contact cannot
// be written, the contacts already changed go back and the field stays.
TEST_F(CustomFields, ADeleteThatFailsWhileWritingContactsChangesNothing) {
    const auto id = save({{"label", "Tier"}, {"key", "tier"}, {"fieldType", "text"}})["id"].get<std::int64_t>();
    sql(kValues);
    // The second contact's write is refused, after the first one's was made.
    sql("UPDATE contacts SET custom_fields = '{\"tier\":1}' WHERE id = 2;"
        "CREATE TRIGGER refuse BEFORE UPDATE OF custom_fields ON contacts WHEN NEW.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(failure_of("delete_contact_custom_field", {{"fieldId", id}}), "Unable to remove custom values: refused");
    // The original key order also shows that the text was restored and not written anew, since a
    // rewrite would put "plan" first.
    EXPECT_EQ(text_of("SELECT custom_fields FROM contacts WHERE id = 1"), R"({"tier":"Gold","plan":"A"})");
    EXPECT_EQ(text_of("SELECT updated_at FROM contacts WHERE id = 1"), "2024-01-01 00:00:00");
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM contact_custom_fields"), "1");
}

TEST_F(CustomFields, AFailingContactSyncPassDoesNotChangeTheAnswer) {
    // Replaces the counting pass with one that throws, as the follow-up to a save that has already
    // succeeded. The error must stay in the background and not reach the caller.
    set_contact_sync_pass([](const std::filesystem::path&) -> records::ContactSyncRunResult {
        throw std::runtime_error("sibling folder missing");
    });
    EXPECT_EQ(save({{"label", "Tier"}, {"key", "tier"}, {"fieldType", "text"}})["key"], "tier");
    // With no pass installed, a pass still waits for the contact-sync lock and returns.
    set_contact_sync_pass(nullptr);
    EXPECT_EQ(save({{"label", "Plan"}, {"key", "plan"}, {"fieldType", "text"}})["key"], "plan");
}

} // namespace
} // namespace quill::contacts
