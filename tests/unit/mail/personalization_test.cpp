// Placeholders replaced by one contact's values, and how a value is inserted for each kind of text.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "mail/personalization.h"

namespace quill::mail {
namespace {

using nlohmann::json;

// Each field serves a case below: the empty last_name must render as nothing, and custom_fields
// holds a string, a number, a null, an array and a key that collides with the fixed email
// placeholder.
records::Contact ann() {
    records::Contact c;
    c.email = "ann@example.com";
    c.first_name = "Ann";
    c.last_name = "";
    c.company = "Acme";
    c.birthday = "1990-05-01";
    c.consent = "opt_in";
    c.custom_fields = {{"tier", "Gold"}, {"score", 3}, {"none", nullptr}, {"tags", {"a", "b"}}, {"email", "x@y"}};
    return c;
}

// Matching is exact: inner spaces, another letter case, single braces or an unknown name leave the
// text as it stands. A custom string is inserted bare, while other JSON values appear in their
// JSON form, so the tags array becomes ["a","b"] and the null becomes the word null.
TEST(Personalization, ReplacesFixedAndCustomPlaceholdersExactly) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"{{first_name}} {{last_name}}", "Ann "},
        {"{{first_name}}{{first_name}}", "AnnAnn"},
        {"{{birthday}} {{consent}} {{company}}", "1990-05-01 opt_in Acme"},
        {"{{tier}} {{score}} {{none}} {{tags}}", R"(Gold 3 null ["a","b"])"},
        {"{{email}}", "ann@example.com"}, // a custom key named email never takes effect
        {"{{ email }} {{Email}} {email} {{unknown}}", "{{ email }} {{Email}} {email} {{unknown}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_personalization(c.text, ann()), c.expected) << c.text;

    // When custom_fields is an array instead of an object, its elements define no placeholders.
    // {{tier}} therefore stays in the text, while the fixed fields still work.
    auto no_object = ann();
    no_object.custom_fields = json::array({"tier"});
    EXPECT_EQ(render_personalization("{{first_name}} {{tier}}", no_object), "Ann {{tier}}");
}

// Placeholders are replaced one after another over the whole text, and first_name has its turn
// before company. "Hi {{first_name}}" becomes "Hi {{company}}" and then "Hi Acme"; in the other
// direction the turn of first_name is over, so its braces remain.
TEST(Personalization, AValueHoldingALaterPlaceholderIsReplacedAgainButNotAnEarlierOne) {
    auto c = ann();
    c.first_name = "{{company}}";
    EXPECT_EQ(render_personalization("Hi {{first_name}}", c), "Hi Acme");
    c = ann();
    c.company = "{{first_name}}";
    EXPECT_EQ(render_personalization("At {{company}}", c), "At {{first_name}}");
}

TEST(Personalization, ValuesAreInsertedSafelyForTheirTarget) {
    auto c = ann();
    c.last_name = "<b>Lee</b> & \"Sons\" 'Ltd'";
    // For a header, CR and LF each turn into one space, hence the two spaces before Bcc, and the
    // value cannot begin a header line of its own. The text target keeps both characters.
    c.company = "Acme\r\nBcc: victim@example.com";
    EXPECT_EQ(render_personalization("<p>{{last_name}}</p>", c, PlaceholderTarget::html),
              "<p>&lt;b&gt;Lee&lt;/b&gt; &amp; &quot;Sons&quot; &#39;Ltd&#39;</p>");
    EXPECT_EQ(render_personalization("News for {{company}}", c, PlaceholderTarget::header),
              "News for Acme  Bcc: victim@example.com");
    EXPECT_EQ(render_personalization("{{last_name}}|{{company}}", c, PlaceholderTarget::text),
              "<b>Lee</b> & \"Sons\" 'Ltd'|Acme\r\nBcc: victim@example.com");
}

TEST(Personalization, RunsMarkWhatCameFromTheContactSoItsSpintaxStaysLiteral) {
    auto c = ann();
    c.first_name = "{Ann|Bob}";
    // Template text and contact values alternate in the runs, so a later spintax step can expand
    // {Hi|Hello} and leave the contact's {Ann|Bob} alone. Joining the runs first would lose that
    // difference.
    const auto runs = render_personalization_runs("{Hi|Hello} {{first_name}}, {{tier}}!", c, PlaceholderTarget::text);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "{Hi|Hello} ");
    EXPECT_FALSE(runs[0].from_contact);
    EXPECT_EQ(runs[1].text, "{Ann|Bob}");
    EXPECT_TRUE(runs[1].from_contact);
    EXPECT_EQ(runs[2].text, ", ");
    EXPECT_EQ(runs[3].text, "Gold");
    EXPECT_TRUE(runs[3].from_contact);
    EXPECT_EQ(runs[4].text, "!");
}

} // namespace
} // namespace quill::mail
