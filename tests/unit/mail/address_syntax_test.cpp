/*
 * Puts each address of one table through has_valid_address_syntax() twice, once for each
 * AddressForm, then checks normalising and the validity check that includes it. The table holds
 * addresses as they look after normalising, because the syntax check is called on them directly.
 * Small helpers build parts of an exact byte length, so that each length limit is tried on both of
 * its sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "mail/address_syntax.h"

namespace quill::mail {
namespace {

// One address with its verdict under each form. The verdicts differ for display forms and for a
// control character inside quotes or a display name; no row passes as address_only and fails as
// display_form_accepted.
struct SyntaxCase {
    std::string what;
    std::string address; // already normalised
    bool display_form_accepted;
    bool address_only;
};

// Counts pieces, not bytes: 32 times "ü" is 64 bytes in UTF-8, which is what the local part rows
// rely on.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Labels of 63 bytes joined by dots, the last one shortened to reach `bytes` in all.
std::string domain_of(std::size_t bytes) {
    std::string domain;
    // Each round adds 64 bytes, a label of 63 and its dot. For 254 the loop stops at 192, as 192 +
    // 64 is not below 254, and 62 bytes remain for the last label; for 255 it is 63. Both keep
    // within the label limit, so the total length alone decides between the two rows.
    while (domain.size() + 64 < bytes)
        domain += repeat("a", 63) + ".";
    return domain + repeat("b", static_cast<int>(bytes - domain.size()));
}

TEST(AddressSyntax, Table) {
    // The limits stand in pairs: 64 and 65 bytes for the local part, 254 and 255 for the domain,
    // 63 and 64 for a label. The DEL row splits its literal because a hex escape takes in every
    // hex digit that follows, and the "b" after it is one.
    const std::vector<SyntaxCase> cases = {
        {"plain address", "user@example.com", true, true},
        {"empty", "", false, false},
        {"no @", "userexample.com", false, false},
        {"empty local part", "@example.com", false, false},
        {"empty domain", "user@", false, false},
        {"local part of 64 bytes", repeat("a", 64) + "@example.com", true, true},
        {"local part of 65 bytes", repeat("a", 65) + "@example.com", false, false},
        {"64 bytes counted in UTF-8", repeat("ü", 32) + "@example.com", true, true},
        {"65 bytes counted in UTF-8", repeat("ü", 32) + "a@example.com", false, false},
        {"domain of 254 bytes", "a@" + domain_of(254), true, true},
        {"domain of 255 bytes", "a@" + domain_of(255), false, false},
        {"label of 63 bytes", "a@" + repeat("x", 63) + ".com", true, true},
        {"label of 64 bytes", "a@" + repeat("x", 64) + ".com", false, false},
        {"two dots in a row", "a..b@example.com", false, false},
        {"leading dot", ".a@example.com", false, false},
        {"trailing dot", "a.@example.com", false, false},
        {"label begins with a hyphen", "a@-example.com", false, false},
        {"label ends with a hyphen", "a@example-.com", false, false},
        {"hyphen inside a label", "a@ex-ample.com", true, true},
        {"empty label", "a@example..com", false, false},
        {"one label", "a@localhost", true, true},
        {"atom symbols", "a!#$%&'*+-/=?^_`{|}~@example.com", true, true},
        {"space in local part", "a b@example.com", false, false},
        {"Unicode letters", "üser@bücher.de", true, true},
        {"Unicode digits", "a١@例え.jp", true, true},
        {"invalid UTF-8", "a\xff@example.com", false, false},
        {"quoted local part holding @", "\"a@b\"@example.com", true, true},
        {"quoted local part with blank and escape", "\"a b\\\"c\"@example.com", true, true},
        {"empty quoted local part", "\"\"@example.com", false, false},
        {"bare quote inside quotes", "\"a\"b\"@example.com", false, false},
        {"backslash followed by a blank", "\"a\\ b\"@example.com", false, false},
        {"non-ASCII inside quotes", "\"ü\"@example.com", false, false},
        {"tab inside quotes (control character)", "\"a\tb\"@example.com", true, false},
        {"domain literal", "a@[192.0.2.1]", true, true},
        {"bracket inside a domain literal", "a@[192[0]", false, false},
        {"backslash inside a domain literal", "a@[1\\2]", false, false},
        {"display form", "jane doe <jane@example.com>", true, false},
        {"display form without its closing bracket", "jane <jane@example.com", false, false},
        {"angle brackets without a display name", "<jane@example.com>", false, false},
        {"display form holding a bad address", "jane <jane@@>", false, false},
        {"DEL character",
         "a\x7f"
         "b@example.com",
         false, false},
        {"line feed", "a@example.com\nbcc@example.com", false, false},
        {"control character in a display name", "jane\x01 <jane@example.com>", true, false},
    };
    // The description is printed on failure, not the address, since some addresses hold control
    // characters or invalid UTF-8.
    for (const auto& c : cases) {
        EXPECT_EQ(has_valid_address_syntax(c.address, AddressForm::display_form_accepted), c.display_form_accepted)
            << c.what;
        EXPECT_EQ(has_valid_address_syntax(c.address, AddressForm::address_only), c.address_only) << c.what;
    }
}

// The blanks trimmed include the no-break space and the ideographic space, and lower-casing covers
// the local part and letters beyond ASCII.
TEST(AddressSyntax, NormalisingTrimsUnicodeBlanksAndLowerCasesEverything) {
    EXPECT_EQ(normalize_email_address(" \u00a0\tJane.DOE@Example.COM\u3000\n"), "jane.doe@example.com");
    EXPECT_EQ(normalize_email_address("ÜSER@BÜCHER.DE"), "üser@bücher.de");
    // Passes although the text has outer blanks and capitals, because this function normalises
    // before it judges. A blank text becomes empty that way and is refused.
    EXPECT_TRUE(is_valid_email_address("  USER@EXAMPLE.COM  ", AddressForm::address_only));
    EXPECT_FALSE(is_valid_email_address("   ", AddressForm::address_only));
}

} // namespace
} // namespace quill::mail
