/*
 * Runs the signature commands against a test database and checks the outcome, both in the JSON
 * reply and through list_signatures on the same state. A test builds its arguments with input,
 * runs them with save or failure_of, and uses defaults to see which rows carry the default flag.
 * Together the cases pin down the order of validation, the trimming of names, the rule that a new
 * default replaces the old one, and the restoring of that default when a save fails.
 */
#include <gtest/gtest.h>

#include "campaigns/commands.h"
#include "campaigns/content_library.h"
#include "database_command_test.h"

namespace quill::campaigns {
namespace {

class Signatures : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
    }
    // The defaults give valid HTML-only content, so a test spells out just the fields it is about.
    // No id is included: a test that wants an update adds input.id to the result itself.
    static nlohmann::json input(const std::string& name, bool is_default, const std::string& html = "<p>x</p>",
                                const std::string& text = "") {
        return {{"input", {{"name", name}, {"htmlContent", html}, {"textContent", text}, {"isDefault", is_default}}}};
    }
    nlohmann::json save(nlohmann::json arguments) { return run_json("save_signature", std::move(arguments)); }
    // Names of the default signatures, in list order.
    std::vector<std::string> defaults() {
        std::vector<std::string> names;
        for (const auto& s : list_signatures(*state_))
            if (s.is_default) names.push_back(s.name);
        return names;
    }
};

TEST_F(Signatures, IncompleteInputIsRefusedBeforeTheDatabaseIsOpened) {
    // With the table gone, a query on it would fail with a database message, so getting the exact
    // sentences below shows that validation ran first.
    sql("DROP TABLE email_signatures");
    struct Case {
        nlohmann::json arguments;
        const char* sentence;
    };
    // The second case lacks both name and content and still expects the name sentence, so the name
    // is checked first. The last one uses U+3000, the ideographic space, which a trim limited to
    // ASCII whitespace would take for content.
    for (const Case& c : {Case{input(" \t ", false), "Signature name is required."},
                          Case{input("", false, "", ""), "Signature name is required."},
                          Case{input("A", false, " \n ", ""), "Add HTML or plain-text signature content."},
                          Case{input("A", false, "", "\u3000"), "Add HTML or plain-text signature content."}})
        EXPECT_EQ(failure_of("save_signature", c.arguments), c.sentence) << c.arguments.dump();
}

TEST_F(Signatures, ANewSignatureStoresTheTrimmedNameAndTheContentsAsGiven) {
    // Empty HTML is accepted here because the text part has content. Only the name loses its outer
    // spaces; the newlines around the text are kept.
    const auto saved = save(input("  Sales team ", false, "", "\n-- Sales \n"));
    EXPECT_EQ(saved["name"], "Sales team");
    EXPECT_EQ(saved["htmlContent"], "");
    EXPECT_EQ(saved["textContent"], "\n-- Sales \n");
    EXPECT_EQ(saved["isDefault"], false);
    // Fixes the number of keys, so a field added to the reply or dropped from it fails here
    // although only four are compared by name.
    EXPECT_EQ(saved.size(), 7u);
    EXPECT_EQ(run_json("list_signatures")[0], saved);
}

TEST_F(Signatures, OnlyTheLastSignatureSavedAsDefaultIsTheDefault) {
    const auto a = save(input("Alpha", true));
    save(input("Charlie", false));
    const auto b = save(input("Bravo", true));
    EXPECT_EQ(defaults(), std::vector<std::string>{"Bravo"});
    EXPECT_EQ(list_signatures(*state_)[0].name, "Bravo"); // the default first, then by name
    EXPECT_EQ(list_signatures(*state_)[1].name, "Alpha");

    // Updating another one without the flag leaves the default alone; updating the default without it clears it.
    auto update = input("Alpha", false, "<p>new</p>");
    // The id turns the save into an update. Without it the name Alpha would collide with the row
    // that already holds it.
    update["input"]["id"] = a["id"];
    EXPECT_EQ(save(update)["htmlContent"], "<p>new</p>");
    EXPECT_EQ(defaults(), std::vector<std::string>{"Bravo"});
    update = input("Bravo", false);
    update["input"]["id"] = b["id"];
    save(update);
    EXPECT_TRUE(defaults().empty());
}

TEST_F(Signatures, AFailedSaveRestoresTheDefaultItHadCleared) {
    // The names "sales" and "Sales" collide, so uniqueness ignores letter case. The refused save
    // asked to be the default, and the flag it took from "sales" must come back.
    const auto sales = save(input("sales", true));
    EXPECT_EQ(failure_of("save_signature", input("Sales", true)),
              "Unable to create the signature: UNIQUE constraint failed: email_signatures.name");
    EXPECT_EQ(defaults(), std::vector<std::string>{"sales"});

    const auto other = save(input("Other", false));
    auto rename = input("SALES", true);
    rename["input"]["id"] = other["id"];
    EXPECT_EQ(failure_of("save_signature", rename),
              "Unable to update the signature: UNIQUE constraint failed: email_signatures.name");
    EXPECT_EQ(defaults(), std::vector<std::string>{"sales"});

    // A signature deleted meanwhile: the save fails and, with nothing saved, the default stays where it was.
    auto gone = input("Gone", true);
    // An UPDATE that matches no row is no error in SQL, so the unknown id shows up when the saved
    // row is read back.
    gone["input"]["id"] = 999;
    EXPECT_EQ(failure_of("save_signature", gone), "Unable to read the saved signature: Query returned no rows");
    EXPECT_EQ(defaults(), std::vector<std::string>{"sales"});
    // Just "sales" and "Other" remain: none of the three failed saves left a row behind.
    EXPECT_EQ(list_signatures(*state_).size(), 2u);
    EXPECT_EQ(sales["name"], "sales");
}

TEST_F(Signatures, DeletingTheDefaultLeavesNoneAndAnUnknownIdIsDone) {
    const auto a = save(input("Alpha", true));
    save(input("bravo", false));
    // Both deletes answer null, the second for an id that no row has. Removing the default does
    // not promote "bravo" in its place.
    EXPECT_EQ(run("delete_signature", {{"signatureId", a["id"]}}), "null");
    EXPECT_EQ(run("delete_signature", {{"signatureId", 12345}}), "null");
    EXPECT_TRUE(defaults().empty());
    ASSERT_EQ(list_signatures(*state_).size(), 1u);
    EXPECT_EQ(list_signatures(*state_)[0].name, "bravo");
}

} // namespace
} // namespace quill::campaigns
