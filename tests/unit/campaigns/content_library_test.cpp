/*
 * Checks the commands that list email signatures, HTML templates and spintax presets: the order of
 * their rows, the JSON they return and the error they give when a table is gone. Tests insert rows
 * with plain SQL and read them back through the command table, and for signatures and templates
 * also through the C++ list functions. The fixture registers the commands and empties the template
 * table before a test starts, so the expected lists hold nothing but the rows that test inserted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "campaigns/commands.h"
#include "campaigns/content_library.h"
#include "commands/command_table.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::campaigns {
namespace {

class ContentLibrary : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // With these rows left in place the empty-list test would fail, and so would the exact
        // name lists of the ordering test.
        sql("DELETE FROM html_templates"); // the starter templates
    }

    nlohmann::json call(const std::string& name) { return run_json(name); }
    // Reduces a JSON list to its names so that a whole order can be compared at once; a name that
    // is not a string throws and fails the test.
    static std::vector<std::string> names(const nlohmann::json& list) {
        std::vector<std::string> out;
        for (const auto& item : list)
            out.push_back(item["name"].get<std::string>());
        return out;
    }
};

TEST_F(ContentLibrary, EmptyTablesAnswerEmptyLists) {
    for (const char* command : {"list_signatures", "list_html_templates", "list_spintax_presets"})
        EXPECT_EQ(call(command), nlohmann::json::array()) << command;
}

TEST_F(ContentLibrary, SignaturesListTheDefaultFirstThenByNameInAnyLetterCase) {
    // The rows go in as beta, Zulu, Alpha, so insertion order cannot pass for the expected one.
    // Zulu leads only because of its flag, and the 3 shows that a value other than 1 still reads
    // as true.
    sql("INSERT INTO email_signatures (name, html_content, text_content, is_default, created_at, updated_at) VALUES "
        "('beta', '<p>b</p>', '', 0, '2025-01-01 00:00:00', '2025-01-02 00:00:00'), "
        "('Zulu', '', ' z ', 3, '2025-01-01 00:00:00', '2025-01-01 00:00:00'), "
        "('Alpha', '', 'a', 0, '2025-01-01 00:00:00', '2025-01-01 00:00:00')");
    const auto listed = list_signatures(*state_);
    // Stops the test here on a wrong count, because the lines below index up to element 2.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "Zulu");
    EXPECT_TRUE(listed[0].is_default);
    EXPECT_EQ(listed[0].text_content, " z ");
    EXPECT_EQ(listed[1].name, "Alpha");
    EXPECT_EQ(listed[2].name, "beta");
    // Comparing the whole object also catches an extra, missing or renamed key, and shows that the
    // times come back exactly as stored.
    EXPECT_EQ(call("list_signatures")[2], nlohmann::json({{"id", listed[2].id},
                                                          {"name", "beta"},
                                                          {"htmlContent", "<p>b</p>"},
                                                          {"textContent", ""},
                                                          {"isDefault", false},
                                                          {"createdAt", "2025-01-01 00:00:00"},
                                                          {"updatedAt", "2025-01-02 00:00:00"}}));
    // Without a default the order is by name only.
    sql("UPDATE email_signatures SET is_default = 0");
    // Byte order would give Alpha, Zulu, beta, since capitals sort before small letters.
    EXPECT_EQ(names(call("list_signatures")), (std::vector<std::string>{"Alpha", "beta", "Zulu"}));
}

TEST_F(ContentLibrary, TemplatesAndPresetsAreMostRecentlyUpdatedFirstThenByName) {
    // Alpha and beta share a time, so the name decides between them; older comes last by its time.
    sql("INSERT INTO html_templates (name, template_format, html_content, text_content, updated_at) VALUES "
        "('older', 'html', '<p>o</p>', '', '2025-01-01 00:00:00'), "
        "('beta', 'plain', '', 'text', '2025-02-01 00:00:00'), "
        "('Alpha', 'html', '<p>a</p>', 'a', '2025-02-01 00:00:00')");
    EXPECT_EQ(names(call("list_html_templates")), (std::vector<std::string>{"Alpha", "beta", "older"}));
    const auto templates = list_html_templates(*state_);
    EXPECT_EQ(templates[1].template_format, "plain");
    EXPECT_EQ(templates[1].text_content, "text");

    sql("INSERT INTO spintax_presets (name, content, updated_at) VALUES "
        "('greeting', '{Hello|Hi}', '2025-03-01 00:00:00'), "
        "('Closing', '{Thanks|Cheers}', '2025-03-01 00:00:00'), "
        "('newest', '{a|b}', '2025-04-01 00:00:00')");
    EXPECT_EQ(names(call("list_spintax_presets")), (std::vector<std::string>{"newest", "Closing", "greeting"}));
    EXPECT_EQ(call("list_spintax_presets")[0].size(), 5u);
}

TEST_F(ContentLibrary, AMissingTableIsThePrepareSentenceOfItsList) {
    struct Case {
        const char* command;
        const char* table;
        const char* sentence;
    };
    // Every case drops its own table, so the order of the cases does not matter. The expected
    // sentence is a prefix for that list followed by the message from SQLite.
    for (const Case& c : {Case{"list_signatures", "email_signatures",
                               "Unable to prepare email signatures: no such table: email_signatures"},
                          Case{"list_html_templates", "html_templates",
                               "Unable to prepare email templates: no such table: html_templates"},
                          Case{"list_spintax_presets", "spintax_presets",
                               "Unable to prepare spintax presets: no such table: spintax_presets"}}) {
        sql(std::string("DROP TABLE ") + c.table);
        try {
            call(c.command);
            // Reached only when the command did not throw.
            ADD_FAILURE() << c.command;
        } catch (const commands::UserError& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
}

} // namespace
} // namespace quill::campaigns
