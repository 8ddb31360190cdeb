/*
 * Checks the starter templates that a new database receives, both as stored rows and as rendered
 * HTML. Two tests let init_database fill a temporary folder, open the resulting file and read
 * html_templates back through SQL; one of them initialises the folder twice to show that later
 * changes survive. The last test calls render_starter_template directly, without a database,
 * because it needs colours spelled in another case.
 */
#include <regex>

#include <gtest/gtest.h>

#include "schema_listing.h"
#include "storage/database.h"
#include "storage/seed_templates.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::query_rows;
using quill::testing::query_text;
using quill::testing::TempFolder;

// The search resumes one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(Seed, TwentyStarterTemplatesInOrderWrittenOnce) {
    TempFolder dir;
    const auto path = init_database(dir.path());
    {
        auto db = open_database(path);
        // Each row becomes one string: name, format, then 1 or 0 for an empty HTML body and an
        // empty text body. So "html|0|1" has only HTML and "plain|1|0" has only text. Ordering by
        // id pins the order of insertion as well.
        EXPECT_EQ(query_rows(db, "SELECT name || '|' || template_format || '|' || (html_content = '') || '|' || "
                                 "(text_content = '') FROM html_templates ORDER BY id"),
                  (std::vector<std::string>{
                      "Marketing · Product launch|html|0|1",       "Marketing · Flash sale|html|0|1",
                      "Marketing · Monthly newsletter|html|0|1",   "Marketing · Live event invitation|html|0|1",
                      "Marketing · Webinar registration|html|0|1", "Marketing · Travel escape|html|0|1",
                      "Marketing · Restaurant feature|html|0|1",   "Marketing · Fitness challenge|html|0|1",
                      "Marketing · Property showcase|html|0|1",    "Marketing · Beauty collection|html|0|1",
                      "Basic · Welcome message|plain|1|0",         "Basic · Product announcement|plain|1|0",
                      "Basic · Personal follow-up|plain|1|0",      "Basic · Appointment reminder|plain|1|0",
                      "Basic · Event reminder|plain|1|0",          "Basic · Thank-you note|plain|1|0",
                      "Basic · Feedback request|plain|1|0",        "Basic · Re-engagement check-in|plain|1|0",
                      "Basic · Service notice|plain|1|0",          "Basic · Last-chance reminder|plain|1|0"}));
        EXPECT_EQ(query_text(db, "SELECT text_content FROM html_templates WHERE name = 'Basic · Event reminder'"),
                  "Hi {{first_name}},\n\nA quick reminder that [Event name] is coming up.\n\nDate: [Date]\nTime: "
                  "[Time]\nVenue or access link: [Details]\n\nWe look forward to seeing you there.\n\n[Your name]");
        // group_concat joins the keys of all rows, so equality with this one key also proves that
        // a single row was written.
        EXPECT_EQ(query_text(db, "SELECT group_concat(seed_key) FROM content_seed_migrations"),
                  "starter-email-templates-v1");
        // What the user does with the starter templates afterwards is never undone.
        db.exec("DELETE FROM html_templates WHERE name = 'Basic · Service notice';"
                "UPDATE html_templates SET name = 'My launch' WHERE name = 'Marketing · Product launch'");
    }
    // The first connection was closed at the end of the block, and this second run meets a
    // database already seeded. Twenty templates less the deleted one leave 19; putting back the
    // names that are no longer there would give 21, as the renamed template would return too.
    init_database(dir.path());
    auto db = open_database(path);
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM html_templates"), "19");
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM html_templates WHERE name LIKE '%Product launch'"), "0");
}

TEST(Seed, RenderedDesignsFollowTheirColoursAndHoldOneButton) {
    TempFolder dir;
    auto db = open_database(init_database(dir.path()));
    auto query = db.prepare("SELECT name, html_content FROM html_templates WHERE template_format = 'html'");
    // Matches a tag with an attribute value in single quotes. Since [^>]* cannot pass a closing
    // bracket, apostrophes in the text between tags do not count.
    const std::regex single_quoted_attribute(R"(<[^>]*\s[a-z-]+='[^>]*>)");
    int designs = 0;
    while (query.step()) {
        ++designs;
        const auto name = query.column<std::string>(0);
        const auto html = query.column<std::string>(1);
        SCOPED_TRACE(name);
        // These two designs carry dark button text. Product launch joins them only for the light
        // footer colour below, so its button text stays white.
        const bool light_accent =
            name == "Marketing · Live event invitation" || name == "Marketing · Fitness challenge";
        const bool light_ink = light_accent || name == "Marketing · Product launch";
        EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en\">"));
        EXPECT_EQ(count_of(html, "<title>" + name + "</title>"), 1u);
        EXPECT_EQ(count_of(html, "<div style=\"display:none;max-height:0;overflow:hidden;opacity:0;"
                                 "color:transparent;\">"),
                  1u);
        // The space after "<a" keeps tags such as <article> out of the count.
        EXPECT_EQ(count_of(html, "<a "), 1u);
        EXPECT_EQ(count_of(html, std::string("color:") + (light_accent ? "#171229" : "#ffffff") +
                                     ";font-size:14px;font-weight:700;text-decoration:none;border-radius:4px;"),
                  1u);
        EXPECT_NE(html.find(std::string("line-height:1.6;color:") + (light_ink ? "#d8d1e8" : "#665f70") +
                            ";\">You are receiving this message"),
                  std::string::npos);
        EXPECT_NE(html.find("{{first_name}}"), std::string::npos);
        EXPECT_FALSE(std::regex_search(html, single_quoted_attribute)) << "attributes are double-quoted";
    }
    // Without this count, a query that returned no rows would skip the checks in the loop and
    // still pass.
    EXPECT_EQ(designs, 10);
}

TEST(Seed, ColoursAreComparedAsTheRulesSay) {
    StarterDesign design{"T",       "S",       "E",  "H",  "I",  "https://example.com/i.jpg", "A", "#C7F36B", "#000000",
                         "#000000", "#FFFFFF", "Go", "ST", "SB", StarterLayout::card};
    const std::string html = render_starter_template(design);
    // The ink is matched without regard to case, the light accents exactly.
    EXPECT_NE(html.find("color:#d8d1e8;\">You are receiving"), std::string::npos);
    // The upper-case accent misses the exact match, so the button text is white; a match would
    // have given #171229, as in the two light-accent designs above.
    EXPECT_NE(html.find("background:#C7F36B;color:#ffffff;"), std::string::npos);
}

} // namespace
} // namespace quill::storage
