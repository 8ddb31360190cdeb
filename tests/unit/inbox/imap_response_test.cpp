/*
 * Feeds complete server responses to parse_imap_response and checks the structure that comes back.
 * Status lines yield a kind, tag, status, code and text, while data lines yield a name, an
 * optional leading number and a tree of values. read_fetch_items then takes a parsed FETCH
 * response and picks out the sequence number, UID, flags and body. Malformed input at either stage
 * must raise ImapParseError instead of giving a partial result.
 */
#include "inbox/imap_response.h"

#include <gtest/gtest.h>

#include "inbox/imap_error.h"

using namespace quill::inbox;

namespace {

TEST(ImapResponse, StatusResponsesKeepCodeAndText) {
    struct Case {
        std::string wire;
        ImapResponseKind kind;
        std::string tag, status, code, text;
    };
    // The status word comes back in upper case ("no" becomes "NO") and the code loses its
    // brackets. Parts the server left out are empty strings, as with a bare "+".
    const Case cases[] = {
        {"* OK [UIDVALIDITY 3857529045] UIDs valid", ImapResponseKind::Untagged, "", "OK", "UIDVALIDITY 3857529045",
         "UIDs valid"},
        {"* BYE Autologout; idle for too long", ImapResponseKind::Untagged, "", "BYE", "",
         "Autologout; idle for too long"},
        {"A001 no [AUTHENTICATIONFAILED] Authentication failed.", ImapResponseKind::Tagged, "A001", "NO",
         "AUTHENTICATIONFAILED", "Authentication failed."},
        {"A2 OK", ImapResponseKind::Tagged, "A2", "OK", "", ""},
        {"+ go ahead", ImapResponseKind::Continuation, "", "", "", "go ahead"},
        {"+", ImapResponseKind::Continuation, "", "", "", ""},
        {"* PREAUTH [CAPABILITY IMAP4rev1] welcome", ImapResponseKind::Untagged, "", "PREAUTH", "CAPABILITY IMAP4rev1",
         "welcome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        auto r = parse_imap_response(c.wire);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.text, c.text);
    }
    // status_text() puts the code back in brackets ahead of the text, so nothing the server said
    // is lost when it is shown as one string.
    EXPECT_EQ(parse_imap_response("A1 NO [ALERT] Go away").status_text(), "[ALERT] Go away");
}

TEST(ImapResponse, DataResponsesAndValues) {
    auto search = parse_imap_response("* SEARCH 2 84 4294967295");
    EXPECT_EQ(search.name, "SEARCH");
    // ASSERT rather than EXPECT, because the indexing below would be out of bounds if the count
    // were wrong.
    ASSERT_EQ(search.values.size(), 3u);
    EXPECT_EQ(search.values[2].number, 4294967295u);
    EXPECT_TRUE(parse_imap_response("* SEARCH").values.empty());
    EXPECT_EQ(parse_imap_response("* SEARCH 1 2 ").values.size(), 2u); // a trailing space some servers send

    auto exists = parse_imap_response("* 23 EXISTS");
    EXPECT_EQ(exists.number, 23u);
    EXPECT_EQ(exists.name, "EXISTS");

    auto flags = parse_imap_response("* FLAGS (\\Answered \\Flagged $Forwarded \\*)");
    ASSERT_EQ(flags.values.size(), 1u);
    ASSERT_EQ(flags.values[0].items.size(), 4u);
    EXPECT_EQ(flags.values[0].items[3].text, "\\*");

    // Five top-level values: a list, two quoted strings, NIL and a nested list. Escapes are
    // resolved inside quoted strings, and an empty list stays a List, distinct from Nil.
    auto mixed = parse_imap_response("* LIST (\\Noselect) \"/\" \"a \\\"b\\\" \\\\c\" NIL ((x) ())");
    ASSERT_EQ(mixed.values.size(), 5u);
    EXPECT_EQ(mixed.values[2].text, "a \"b\" \\c");
    EXPECT_EQ(mixed.values[3].kind, ImapValue::Kind::Nil);
    EXPECT_EQ(mixed.values[4].items[1].kind, ImapValue::Kind::List);
}

TEST(ImapResponse, FetchItemsWithLiteralBodies) {
    // The literal holds bytes that would mislead a line reader: CR LF, a ")" and a literal marker.
    std::string body = "Subject: x\r\n\r\n) {3}\r\n\0end";
    // Initialising from a character pointer stops at the first NUL, so the NUL is appended here.
    // The body is then 22 bytes, and the marker below takes that count from body.size().
    body.push_back('\0');
    std::string wire = "* 12 FETCH (FLAGS (\\Seen \\Flagged) UID 4827 RFC822.SIZE 44 BODY[] {" +
                       std::to_string(body.size()) + "}\r\n" + body + " INTERNALDATE \"17-Jul-1996 02:44:25 -0700\")";
    auto items = read_fetch_items(parse_imap_response(wire));
    EXPECT_EQ(items.sequence, 12u);
    EXPECT_EQ(items.uid, 4827u);
    EXPECT_EQ(items.flags, (std::vector<std::string>{"\\Seen", "\\Flagged"}));
    EXPECT_EQ(items.body, body);

    // The section name itself holds spaces and parentheses, and must still be read as one item
    // name. The zero-length literal is followed directly by the closing parenthesis.
    auto partial = read_fetch_items(parse_imap_response("* 3 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> {0}\r\n)"));
    EXPECT_FALSE(partial.uid);
    EXPECT_FALSE(partial.body); // a section other than the whole message
    auto nil = read_fetch_items(parse_imap_response("* 3 FETCH (UID 9 BODY[] NIL)"));
    EXPECT_FALSE(nil.body);
}

TEST(ImapResponse, MalformedResponsesAreRefused) {
    // Near misses of accepted input: a double space between values is refused although one
    // trailing space is allowed, and a literal needs both its CRLF and its full byte count.
    // 12345678901234567890 would fit in an unsigned 64-bit integer, so the accepted range is
    // narrower than that. The last case is balanced, which leaves its nesting 100 levels deep as
    // the reason for refusal.
    const std::string cases[] = {
        "",
        "*",
        "*OK hello",
        "A1 MAYBE done",
        "A1",
        "* SEARCH 1  2",
        "* LIST (a b",
        "* LIST (a b))",
        "* LIST \"open",
        "* LIST \"bad \\escape\"",
        "* LIST {5}\r\nabc",
        "* LIST {5}abcde",
        "* LIST {99999999999999999999}\r\n",
        "* 1 FETCH (BODY[ {1}\r\nx)",
        "* OK [UNCLOSED text",
        "* 12345678901234567890 EXISTS",
        std::string("* SEARCH 1\r\n2"),
        std::string(200, '(') + std::string(200, ')'),
        "* X " + std::string(100, '(') + std::string(100, ')'),
    };
    for (const auto& wire : cases) {
        SCOPED_TRACE(wire.substr(0, 40));
        EXPECT_THROW(parse_imap_response(wire), ImapParseError);
    }
}

TEST(ImapResponse, MalformedFetchItemsAreRefused) {
    // UID 0 and 4294967296 lie just outside the valid range of 1 to 4294967295. Flags must be a
    // list of atoms, the items must be enclosed in a list, and the sequence number is required.
    const std::string cases[] = {
        "* 1 FETCH (UID)",          "* 1 FETCH (UID 0)",        "* 1 FETCH (UID 4294967296)",
        "* 1 FETCH (UID abc)",      "* 1 FETCH (FLAGS \\Seen)", "* 1 FETCH (FLAGS (\"quoted\"))",
        "* 1 FETCH (BODY[] (1 2))", "* 1 FETCH UID 5",          "* FETCH (UID 5)",
    };
    for (const auto& wire : cases) {
        SCOPED_TRACE(wire);
        EXPECT_THROW(read_fetch_items(parse_imap_response(wire)), ImapParseError);
    }
}

} // namespace
