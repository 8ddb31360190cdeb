/*
 * Runs the save, export and delete commands for HTML templates against the database and folder of
 * the base fixture. Arguments are built as JSON without an id, which creates a template; a test
 * adds an id to address an existing one. Results are checked through the returned object, the
 * order of the list and the bytes of exported files, while refused calls are compared by their
 * whole sentence. The starter templates are deleted first so that orders and counts cover only the
 * rows of the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "campaigns/commands.h"
#include "campaigns/content_library.h"
#include "database_command_test.h"

namespace quill::campaigns {
namespace {

class HtmlTemplates : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        sql("DELETE FROM html_templates"); // the starter templates
    }
    static nlohmann::json input(const std::string& name, const std::string& format, const std::string& html,
                                const std::string& text) {
        // The JSON library turns a braced list of pairs that begin with strings into an object, so
        // this yields an "input" object with four fields.
        return {{"input", {{"name", name}, {"templateFormat", format}, {"htmlContent", html}, {"textContent", text}}}};
    }
    nlohmann::json save(nlohmann::json arguments) { return run_json("save_html_template", std::move(arguments)); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& t : list_html_templates(*state_))
            out.push_back(t.name);
        return out;
    }
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string, so a missing export shows up as a text mismatch.
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};

TEST_F(HtmlTemplates, IncompleteInputIsRefusedBeforeTheDatabaseIsOpened) {
    // With the table gone, a query on it would fail with a database error, so getting a validation
    // sentence shows that the input was checked first.
    sql("DROP TABLE html_templates");
    struct Case {
        nlohmann::json arguments;
        const char* sentence;
    };
    // The name counts as missing once its blanks are ignored, while the format must match exactly:
    // "HTML" and " plain" are both refused. The body that is required is the one of the chosen
    // format, so a plain template with only an HTML body fails, and so does a body of nothing but
    // white space.
    for (const Case& c : {Case{input("  ", "html", "<p>x</p>", ""), "Template name is required."},
                          Case{input("T", "HTML", "<p>x</p>", ""), "Choose an HTML or plain-text template."},
                          Case{input("T", " plain", "", "x"), "Choose an HTML or plain-text template."},
                          Case{input("T", "plain", "<p>x</p>", " \n"), "Template content is required."},
                          Case{input("T", "html", "\t", "text"), "Template content is required."}})
        EXPECT_EQ(failure_of("save_html_template", c.arguments), c.sentence) << c.arguments.dump();
}

TEST_F(HtmlTemplates, SavingStoresTheBodiesAsGivenAndMovesTheTemplateToTheTop) {
    // Times far in the past guarantee that templates saved during the test sort above these two.
    sql("INSERT INTO html_templates (name, template_format, html_content, updated_at) VALUES "
        "('Older', 'html', '<p>o</p>', '2020-01-01 00:00:00'), ('Newer', 'html', '<p>n</p>', '2021-01-01 00:00:00')");
    // An HTML template needs no text body; a plain one keeps whatever HTML body it has.
    const auto html = save(input(" Welcome ", "html", " <p>Hi</p> ", ""));
    EXPECT_EQ(html["name"], "Welcome");
    EXPECT_EQ(html["htmlContent"], " <p>Hi</p> ");
    const auto plain = save(input("brief", "plain", "<p>kept</p>", "Hi\n"));
    EXPECT_EQ(plain["templateFormat"], "plain");
    EXPECT_EQ(plain["htmlContent"], "<p>kept</p>");
    // Saved within the same second: ordered by name in any letter case.
    EXPECT_EQ(names(), (std::vector<std::string>{"brief", "Welcome", "Newer", "Older"}));

    // Index 3 is the last of the four templates, which the order just checked shows to be Older.
    const std::int64_t older = list_html_templates(*state_)[3].id;
    // Moves both fresh templates back to 2022 so that the coming update is strictly the latest.
    // Left in the same second, the tie would go by name and put brief before Older.
    sql("UPDATE html_templates SET updated_at = '2022-01-01 00:00:00' WHERE name IN ('brief', 'Welcome')");
    auto update = input("Older", "plain", "", "now plain");
    // The id makes this save change the existing row, which is why the count is still four at the
    // end.
    update["input"]["id"] = older;
    EXPECT_EQ(save(update)["textContent"], "now plain");
    EXPECT_EQ(names(), (std::vector<std::string>{"Older", "brief", "Welcome", "Newer"}));
    EXPECT_EQ(list_html_templates(*state_).size(), 4u);
}

TEST_F(HtmlTemplates, ConflictsAndUnknownIdsAnswerTheirSentences) {
    save(input("News", "html", "<p>n</p>", ""));
    // "NEWS" collides with "News", so names are unique whatever their letter case.
    EXPECT_EQ(failure_of("save_html_template", input("NEWS", "html", "<p>n</p>", "")),
              "Unable to create the email template: UNIQUE constraint failed: html_templates.name");
    auto update = input("Other", "html", "<p>n</p>", "");
    // An update that matches no row is not an error by itself; the failure comes from reading the
    // row back, hence the wording of the sentence.
    update["input"]["id"] = 777;
    EXPECT_EQ(failure_of("save_html_template", update),
              "Unable to read the saved email template: Query returned no rows");
    // Deleting an unknown id succeeds with null and leaves the other template alone.
    EXPECT_EQ(run("delete_html_template", {{"templateId", 777}}), "null");
    EXPECT_EQ(names(), std::vector<std::string>{"News"});
}

TEST_F(HtmlTemplates, ExportWritesTheTemplatesOwnBodyToThePathAsGiven) {
    // Both templates carry an HTML and a text body, so the exported bytes reveal which of the two
    // was chosen.
    const auto plain = save(input("Plain", "plain", "<p>html body</p>", "text body\n"));
    const auto html = save(input("Html", "html", "<p>caf\u00e9</p>", "text"));
    // A plain-text template writes its text body whatever the file's extension; no extension is added.
    const auto to_html = folder_ / "chosen.html";
    EXPECT_EQ(run_json("export_html_template", {{"templateId", plain["id"]}, {"outputPath", to_html.string()}}),
              to_html.string());
    EXPECT_EQ(read_file(to_html), "text body\n");
    const auto bare = folder_ / "no-extension";
    run("export_html_template", {{"templateId", html["id"]}, {"outputPath", bare.string()}});
    EXPECT_EQ(read_file(bare), "<p>caf\u00e9</p>");
    // An existing file is replaced, and no temporary file stays behind.
    run("export_html_template", {{"templateId", html["id"]}, {"outputPath", to_html.string()}});
    EXPECT_EQ(read_file(to_html), "<p>caf\u00e9</p>");
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

TEST_F(HtmlTemplates, ExportFailuresSayWhy) {
    const auto html = save(input("Html", "html", "<p>x</p>", ""));
    // The parent folder does not exist, and the export must fail instead of creating it.
    const auto missing_folder = folder_ / "gone" / "t.html";
    EXPECT_EQ(failure_of("export_html_template", {{"templateId", html["id"]}, {"outputPath", missing_folder.string()}}),
              "Unable to export the email template: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "gone"));

    // Deleting a saved template gives an id that was valid a moment ago, as when a list on screen
    // is out of date.
    run("delete_html_template", {{"templateId", html["id"]}});
    EXPECT_EQ(
        failure_of("export_html_template", {{"templateId", html["id"]}, {"outputPath", (folder_ / "t").string()}}),
        "The selected email template no longer exists.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "t"));
}

} // namespace
} // namespace quill::campaigns
