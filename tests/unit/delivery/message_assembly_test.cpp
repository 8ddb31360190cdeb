// One campaign message for one contact: which parts it has, what the contact's values become, where the footer
// goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/message_assembly.h"

namespace quill::delivery {
namespace {

// Only the opening of the marker attribute: the tests search for this prefix, so whatever value
// follows the equals sign does not matter to them.
const std::string kFooterStart = "<div data-quillstone-unsubscribe-footer=";

// Stands in for the random pick among spintax alternatives: index 0 selects the leftmost one, so
// "{Hi|Hello}" becomes "Hi" on every run.
mail::SpintaxChoice first() {
    return [](std::size_t) { return std::size_t{0}; };
}
mail::SpintaxChoice last() {
    // Needs at least one alternative, since subtracting from an unsigned zero would wrap to a huge
    // index. For "{Hi|Hello}" the count is 2 and the index 1, "Hello".
    return [](std::size_t count) { return count - 1; };
}

records::Contact ann() {
    records::Contact c;
    c.email = "ann@example.com";
    c.first_name = "Ann";
    // The ampersand makes escaping visible: the HTML part must show "Acme &amp; Co".
    c.company = "Acme & Co";
    c.language_code = "ms";
    return c;
}

// Every part holds a placeholder, so a part that skipped the replacement shows up in a comparison.
// The signature text brings its own line break, which is why the joined text reads "Hi Ann", then
// "-- Ann" on the next line.
CampaignMaterial material(std::string format) {
    CampaignMaterial m;
    m.content.subject = "Hello {{first_name}}";
    m.content.message_format = std::move(format);
    m.content.html_body = "<p>{{company}}</p>";
    m.content.text_body = "Hi {{first_name}}";
    m.content.signature_html = "<i>Sig {{first_name}}</i>";
    m.content.signature_text = "\n-- {{first_name}}";
    return m;
}

mail::OutgoingEmail assemble(const CampaignMaterial& m, const records::Contact& contact = ann(),
                             std::string_view footer_language = "ms", mail::SpintaxChoice choose = first()) {
    // The footer language is handed over apart from the contact, so a test can ask for another one
    // than the contact's own code. The message id is fixed, which lets the tests compare it
    // exactly.
    return assemble_campaign_message(m, contact, {footer_language, "id-1@example.org", std::move(choose)});
}

TEST(MessageAssembly, FormatDecidesWhetherThereIsAnHtmlPart) {
    struct Case {
        std::string format;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"html", "<p>Acme &amp; Co</p><i>Sig Ann</i>"},
        {"plain", ""},
        {"HTML", ""}, // the format is compared exactly
        {"", ""},
    };
    for (const auto& c : cases) {
        // An unknown or empty format falls back to text alone: the HTML body stays empty while
        // text, subject and id come out the same in all four cases.
        const auto email = assemble(material(c.format));
        EXPECT_EQ(email.html_body, c.html) << c.format;
        EXPECT_EQ(email.text_body, "Hi Ann\n-- Ann") << c.format;
        EXPECT_EQ(email.subject, "Hello Ann") << c.format;
        EXPECT_EQ(email.message_id, "id-1@example.org");
        EXPECT_EQ(email.to_email, "") << "the recipient is the caller's";
    }
}

TEST(MessageAssembly, ContactValuesAreEscapedForHtmlAndKeptOnOneLineInTheSubject) {
    records::Contact c = ann();
    // One value with markup and a line break, followed by text that looks like a mail header,
    // meets the three treatments at once: escaped in HTML, untouched in text, flattened in the
    // subject.
    c.first_name = "<b>Ann</b>\r\nBcc: x@example.com";
    const auto email = assemble(material("html"), c);
    EXPECT_EQ(email.html_body, "<p>Acme &amp; Co</p><i>Sig &lt;b&gt;Ann&lt;/b&gt;\r\nBcc: x@example.com</i>");
    EXPECT_EQ(email.text_body, "Hi <b>Ann</b>\r\nBcc: x@example.com\n-- <b>Ann</b>\r\nBcc: x@example.com");
    // Carriage return and line feed each become a space, hence the two spaces before "Bcc". A
    // break kept here would let the value start a header line of its own.
    EXPECT_EQ(email.subject, "Hello <b>Ann</b>  Bcc: x@example.com");
}

TEST(MessageAssembly, SpintaxOfTheTemplateIsResolvedButNeverInAContactsValue) {
    struct Case {
        std::string subject;
        std::string first_name;
        mail::SpintaxChoice choose;
        std::string expected;
    };
    // The braces in the last-choice cases tell the order of work apart: with "{x|y}" as the name
    // and the last alternative chosen, "{A|B} {{first_name}}" gives "B {x|y}". Had the value been
    // inserted before the spintax was resolved, the result would be "B y". The third case shows
    // that a placeholder may sit inside an alternative.
    const std::vector<Case> cases = {
        {"{Hi|Hello} {{first_name}}", "Ann", first(), "Hi Ann"},
        {"{Hi|Hello} {{first_name}}", "Ann", last(), "Hello Ann"},
        {"{Dear {{first_name}}|Hi}!", "Ann", first(), "Dear Ann!"},
        {"Hi {{first_name}}", "{Bob|Eve}", last(), "Hi {Bob|Eve}"},
        {"{A|B} {{first_name}}", "{x|y}", last(), "B {x|y}"},
        {"{{first_name}}", "Ann", last(), "Ann"},
    };
    for (const auto& c : cases) {
        CampaignMaterial m = material("html");
        m.content.subject = c.subject;
        records::Contact contact = ann();
        contact.first_name = c.first_name;
        EXPECT_EQ(assemble(m, contact, "", c.choose).subject, c.expected) << c.subject;
    }
}

TEST(MessageAssembly, EachPartIsResolvedOnItsOwn) {
    CampaignMaterial m = material("html");
    m.content.html_body = "<p>{a|b}</p>";
    m.content.signature_html = "{c|d}";
    m.content.text_body = "{e|f}";
    m.content.signature_text = "{g|h}";
    std::vector<std::size_t> counts;
    // The chooser records each call, so the test sees one draw per part: two HTML parts and two
    // text parts. The subject has no alternatives and adds none.
    const auto email = assemble(m, ann(), "", [&](std::size_t count) {
        counts.push_back(count);
        return count - 1;
    });
    EXPECT_EQ(email.html_body, "<p>b</p>d");
    EXPECT_EQ(email.text_body, "fh");
    EXPECT_EQ(counts.size(), 4u);
}

TEST(MessageAssembly, TheFooterFollowsTheSwitchAndTheRequestedLanguage) {
    struct Case {
        std::string name;
        bool enabled;
        std::string format;
        std::string footer_language;
        std::string text;
        bool html_footer;
    };
    // The contact's code is "ms" throughout, yet an empty requested language yields the English
    // text: the request decides, and an empty or unknown one falls back to the "en" given to the
    // settings.
    const std::vector<Case> cases = {
        {"off", false, "html", "ms", "Hi Ann\n-- Ann", false},
        {"contact language", true, "html", "ms", "Hi Ann\n-- Ann\n\nBalas STOP.", true},
        {"settings language", true, "html", "", "Hi Ann\n-- Ann\n\nReply STOP.", true},
        {"unknown language", true, "html", "fr", "Hi Ann\n-- Ann\n\nReply STOP.", true},
        {"plain: text only", true, "plain", "ms", "Hi Ann\n-- Ann\n\nBalas STOP.", false},
    };
    for (const auto& c : cases) {
        CampaignMaterial m = material(c.format);
        m.content.unsubscribe =
            mail::build_unsubscribe_settings(c.enabled, "en", R"({"en": "Reply STOP.", "ms": "Balas STOP."})");
        const auto email = assemble(m, ann(), c.footer_language);
        EXPECT_EQ(email.text_body, c.text) << c.name;
        EXPECT_EQ(email.html_body.find(kFooterStart) != std::string::npos, c.html_footer) << c.name;
        if (c.format == "plain") {
            EXPECT_EQ(email.html_body, "") << c.name;
        }
    }
}

TEST(MessageAssembly, AttachmentsAreCopiedInTheirOrder) {
    CampaignMaterial m = material("html");
    EXPECT_TRUE(assemble(m).attachments.empty());
    // The explicit length keeps the zero byte and the "x" after it; built from the bare literal,
    // the string would end after four characters and the test could not notice data cut at a zero.
    m.attachments = {{"b.pdf", "application/pdf", std::string("%PDF\0x", 6)}, {"a.txt", "text/plain", "hi"}};
    const auto email = assemble(m);
    ASSERT_EQ(email.attachments.size(), 2u);
    EXPECT_EQ(email.attachments[0].filename, "b.pdf");
    EXPECT_EQ(email.attachments[0].data, std::string("%PDF\0x", 6));
    EXPECT_EQ(email.attachments[1].content_type, "text/plain");
}

} // namespace
} // namespace quill::delivery
