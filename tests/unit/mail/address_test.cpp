/*
 * Checks how a mailbox is parsed into an address or a refusal, and how message ids are normalised
 * and generated. parse_mailbox() answers with either a Mailbox or a sentence, and two helpers
 * flatten that into plain strings so that tables can compare them. Message ids follow two paths:
 * one from a caller is brought into bracketed form or refused, while a generated one takes its
 * domain from the sender.
 */
#include "mail/address.h"
#include "mail/message_id.h"

#include <regex>

#include <gtest/gtest.h>

using namespace quill::mail;

namespace {

// An empty result means the address was accepted, which then fails the comparison with the
// expected sentence.
std::string parse_error(const std::string& address) {
    auto r = parse_mailbox(address);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "";
}

// The prefix keeps a refusal from matching an expected address and shows its reason in the test
// output.
std::string parsed_address(const std::string& address) {
    auto r = parse_mailbox(address);
    if (auto* m = std::get_if<Mailbox>(&r)) return m->address;
    return "error: " + std::get<std::string>(r);
}

} // namespace

// The local part stays as given while the domain may be rewritten: a bare IPv4 address gains
// brackets, an IPv6 literal gains its "IPv6:" tag, and a name beyond ASCII takes its "xn--" form.
TEST(ParseMailbox, AcceptsAndNormalisesDomains) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.b+c@example.com", "a.b+c@example.com"},
        {"\"john doe\"@example.com", "\"john doe\"@example.com"},
        {"\"a@b\"@example.com", "\"a@b\"@example.com"}, // split at the last "@"
        {"x@[127.0.0.1]", "x@[127.0.0.1]"},
        {"x@127.0.0.1", "x@[127.0.0.1]"},
        {"x@[::1]", "x@[IPv6:::1]"},
        {"x@[IPv6:::1]", "x@[IPv6:::1]"},
        {"x@b\xc3\xbc"
         "cher.de",
         "x@xn--bcher-kva.de"},
        {"x@localhost", "x@localhost"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(parsed_address(in), out) << in;
}

// The sentence quotes the input unchanged and then names the side at fault. A space before the
// address spoils the user, one after it spoils the domain, and "plain" has no "@" to split at.
TEST(ParseMailbox, RefusesWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "Missing domain or user"},
        {"@example.com", "Invalid email user"},
        {" a@example.com", "Invalid email user"}, // never trimmed
        {"a..b@example.com", "Invalid email user"},
        {".a@example.com", "Invalid email user"},
        {"a\r\nRCPT TO:<x>@example.com", "Invalid email user"},
        {"\"a\r\n\"@example.com", "Invalid email user"},
        {"a@", "Invalid email domain"},
        {"a@example.com ", "Invalid email domain"},
        {"a@exa mple.com", "Invalid email domain"},
        {"a@-example.com", "Invalid email domain"},
        {"a@example..com", "Invalid email domain"},
        {"a@[300.1.1.1]", "Invalid email domain"},
        {"a@example.com\n", "Invalid email domain"},
    };
    for (auto [in, reason] : cases)
        EXPECT_EQ(parse_error(in), "Invalid email address " + std::string(in) + ": " + reason) << in;
}

// A name of blanks alone counts as no name; any other keeps its outer spaces, which the message
// builder then has to preserve.
TEST(ParseMailbox, DisplayNameOnlyWhenNotBlankAndKeptUntrimmed) {
    auto blank = std::get<Mailbox>(parse_mailbox("a@example.com", std::string("   ")));
    EXPECT_FALSE(blank.name);
    auto padded = std::get<Mailbox>(parse_mailbox("a@example.com", std::string("  Ann ")));
    EXPECT_EQ(padded.name, "  Ann ");
}

// Brackets are optional and outer blanks are dropped, but inside there must be exactly one "@"
// with text on both sides. Blanks and line breaks inside are refused, so an id cannot begin
// another header line.
TEST(MessageId, NormalisesCallersIds) {
    EXPECT_EQ(normalize_message_id("abc@example.com"), "<abc@example.com>");
    EXPECT_EQ(normalize_message_id("  <abc@example.com> \t"), "<abc@example.com>");
    for (const char* bad : {"", "   ", "abc", "<abc>", "a b@example.com", "<a@b@c>", "@example.com", "abc@",
                            "a<b@example.com", "<<a@b>>", "a\r\nBcc: x@y@z", "<a@b\r\n>"})
        EXPECT_FALSE(normalize_message_id(bad)) << bad;
}

TEST(MessageId, GeneratedIdsUseTheSendersDomain) {
    std::regex shape("<[A-Za-z0-9]{36}@example\\.org>");
    auto first = generate_message_id("news@sub@example.org");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, generate_message_id("news@example.org"));
    EXPECT_TRUE(std::regex_match(generate_message_id("no-domain"), std::regex("<[A-Za-z0-9]{36}@localhost>")));
}
