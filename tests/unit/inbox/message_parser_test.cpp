/*
 * Feeds raw messages to the parser and checks the fields it returns. Small tables cover splitting
 * the sender line and reading the date; whole messages then cover header decoding, the choice of
 * bodies and attachments, text made from HTML, the snippet, and input with broken structure.
 * Malformed input is expected to give a usable message, not an error.
 */
#include "inbox/parsed_message.h"

#include <regex>

#include <gtest/gtest.h>

using namespace quill::inbox;

namespace {

// The fixed uid 7, read and not starred, come back unchanged in the parsed message, which the
// header test checks.
ParsedMessage parse(const std::string& raw) {
    return parse_incoming_message(raw, 7, true, false);
}

// The current time cannot be compared exactly, so only its shape is checked: UTC, with no fraction
// or one of 3, 6 or 9 digits.
bool is_parse_time(const std::string& stamp) {
    return std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)"));
}

TEST(SplitSender, Table) {
    struct Case {
        std::string from, name, email;
    };
    // An address needs a closed pair of angle brackets, or stands alone, or is followed by a
    // comment in parentheses, which then gives the name. Otherwise the whole text becomes the name
    // and the address stays empty: "Joe (at work)" has no address before its comment. Addresses
    // are lower-cased beyond ASCII, as É shows.
    const Case cases[] = {
        {"\"Jane Doe\" <Jane.Doe@Example.COM>", "Jane Doe", "jane.doe@example.com"},
        {"  Ünïcode Name  < ÉMILE@Exemple.fr >  ", "Ünïcode Name", "émile@exemple.fr"},
        {"Bare@Example.com", "", "bare@example.com"},
        {"Just A Name", "Just A Name", ""},
        {"Broken <no-close@example.com", "Broken <no-close@example.com", ""},
        {"\"\"Quoted twice\"\" <a@b.c>", "Quoted twice", "a@b.c"},
        {"<only@address.org>", "", "only@address.org"},
        {"Joe@Example.com (Joe Bloggs)", "Joe Bloggs", "joe@example.com"},
        {"joe@example.com ( Joe (the elder) )", "Joe (the elder)", "joe@example.com"},
        {"joe@example.com ()", "", "joe@example.com"},
        {"Joe (at work)", "Joe (at work)", ""},
        {"(Joe) joe@example.com", "(Joe) joe@example.com", ""},
        {"joe@example.com (Joe", "joe@example.com (Joe", ""},
        {"joe@example.com Joe)", "joe@example.com Joe)", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto s = split_sender(c.from);
        EXPECT_EQ(s.name, c.name) << c.from;
        EXPECT_EQ(s.email, c.email) << c.from;
    }
}

TEST(ReceivedAt, DatesAndFallback) {
    EXPECT_EQ(received_at_from_date("Sat, 01 Mar 2025 09:05:09 +0100"), "2025-03-01T08:05:09+00:00");
    EXPECT_EQ(received_at_from_date("Thu, 01 Jan 1970 00:00:00 +0000"), "1970-01-01T00:00:00+00:00");
    // Unreadable dates take the time of parsing. A year of 1970 would mean a failed parse had
    // passed as time zero, which is a valid date in the case above.
    for (const char* bad : {"", "not a date at all", "   "}) {
        auto stamp = received_at_from_date(bad);
        EXPECT_TRUE(is_parse_time(stamp)) << bad << " -> " << stamp;
        EXPECT_NE(stamp.substr(0, 4), "1970") << bad;
    }
}

TEST(ParseIncomingMessage, HeadersAreDecodedFromTheRawText) {
    // The space between two encoded words is dropped, so é and è join, while the space before
    // plain text stays. A folded line loses its line break but keeps the space that starts the
    // next line.
    auto m = parse("Subject: =?UTF-8?B?w6k=?= =?UTF-8?B?w6g=?= and\r\n more\r\n"
                   "From: =?iso-8859-1?q?J=F6rg?= <JOERG@example.de>\r\n"
                   "To: a@example.com,\r\n b@example.com\r\nCC: c@example.com\r\n"
                   "Message-ID: <id-1@example.com>\r\nIn-Reply-To: <id-0@example.com>\r\n"
                   "References: <a@x> <id-0@example.com>\r\nAuto-Submitted: auto-replied\r\nPrecedence: bulk\r\n"
                   "Date: Sat, 01 Mar 2025 09:05:09 +0100\r\n\r\nHello\r\n");
    EXPECT_EQ(m.uid, 7u);
    EXPECT_TRUE(m.is_read);
    EXPECT_FALSE(m.is_starred);
    EXPECT_EQ(m.subject, "éè and more");
    EXPECT_EQ(m.sender_name, "Jörg");
    EXPECT_EQ(m.sender_email, "joerg@example.de");
    EXPECT_EQ(m.to_line, "a@example.com, b@example.com");
    EXPECT_EQ(m.cc_line, "c@example.com");
    EXPECT_EQ(m.message_id, "<id-1@example.com>");
    EXPECT_EQ(m.in_reply_to, "<id-0@example.com>");
    EXPECT_EQ(m.reference_ids, "<a@x> <id-0@example.com>");
    EXPECT_EQ(m.auto_submitted, "auto-replied");
    EXPECT_EQ(m.precedence, "bulk");
    EXPECT_EQ(m.received_at, "2025-03-01T08:05:09+00:00");
    EXPECT_EQ(m.text_body, "Hello\r\n");
    EXPECT_TRUE(m.has_plain_text);
    EXPECT_TRUE(m.attachments.empty());
}

TEST(ParseIncomingMessage, KeepsTheFirstOfTheHeadersThatMarkAutomatedMail) {
    auto m = parse("From: shop@example.com\r\nReturn-Path: <>\r\nReturn-Path: <bounce@example.com>\r\n"
                   "List-Id: News <news.example.com>\r\nList-Id: other\r\n"
                   "List-Unsubscribe: <mailto:leave@example.com>\r\nX-Auto-Response-Suppress: OOF, AutoReply\r\n"
                   "\r\nHello\r\n");
    // An empty return path is kept as "<>", so it differs from a message without that header, and
    // the later value does not replace it.
    EXPECT_EQ(m.return_path, "<>");
    EXPECT_EQ(m.list_id, "News <news.example.com>");
    EXPECT_EQ(m.list_unsubscribe, "<mailto:leave@example.com>");
    EXPECT_EQ(m.auto_response_suppress, "OOF, AutoReply");
    const auto plain = parse("From: a@example.com\r\n\r\nHi\r\n");
    // The joined string is empty only if all four fields are.
    EXPECT_EQ(plain.return_path + plain.list_id + plain.list_unsubscribe + plain.auto_response_suppress, "");
}

TEST(ParseIncomingMessage, BodiesAndAttachments) {
    // The first plain part and the HTML part become the bodies. Of the other parts, plain text
    // without a name or Content-ID is left out, even the last one, which is marked as an
    // attachment; the remaining five are attachments. The literal is split after \x9f because the
    // following e would be read as another hex digit.
    auto m = parse("From: a@example.com\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=OUT\r\n\r\n"
                   "--OUT\r\nContent-Type: multipart/alternative; boundary=IN\r\n\r\n"
                   "--IN\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
                   "quoted-printable\r\n\r\nGr=FC=DFe\r\n"
                   "--IN\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Gr\xc3\xbc\xc3\x9f"
                   "e</p>\r\n--IN--\r\n"
                   "--OUT\r\nContent-Type: text/plain\r\n\r\nsecond plain part, ignored\r\n"
                   "--OUT\r\nContent-Type: text/plain; name=notes.txt\r\n\r\nnamed text\r\n"
                   "--OUT\r\nContent-Type: text/plain\r\nContent-ID: <cid-text>\r\n\r\ntext with an id\r\n"
                   "--OUT\r\nContent-Type: image/png\r\nContent-ID: <<logo@x>>\r\nContent-Transfer-Encoding: "
                   "base64\r\n\r\niVBORw==\r\n"
                   "--OUT\r\nContent-Type: application/octet-stream\r\n\r\nraw\r\n"
                   "--OUT\r\nContent-Type: Application/PDF; name=\"ignored.pdf\"\r\nContent-Disposition: INLINE; "
                   "filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\r\n\r\n%PDF\r\n"
                   "--OUT\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nunnamed, a body "
                   "type\r\n--OUT--\r\n");
    // The line break before a boundary belongs to the boundary.
    EXPECT_EQ(m.text_body, "Grüße");
    EXPECT_EQ(m.html_body, "<p>Grüße</p>");
    EXPECT_TRUE(m.has_plain_text);
    struct Expected {
        std::string filename, content_type, content_id;
        bool is_inline;
        std::string data;
    };
    // The filename comes from the part's own name, with filename* ahead of name, then from the
    // Content-ID without its angle brackets, and last from the fixed word. A Content-ID or an
    // INLINE disposition, in any case, marks the part as inline. The base64 text iVBORw== is the
    // four bytes 89 50 4E 47.
    const Expected expected[] = {
        {"notes.txt", "text/plain", "", false, "named text"},
        {"cid-text", "text/plain", "cid-text", true, "text with an id"},
        {"logo@x", "image/png", "logo@x", true, "\x89PNG"},
        {"Attachment", "application/octet-stream", "", false, "raw"},
        {"résumé.pdf", "application/pdf", "", true, "%PDF"},
    };
    // Stops here on a wrong count, since the loop would index past the end.
    ASSERT_EQ(m.attachments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].filename);
        EXPECT_EQ(m.attachments[i].filename, expected[i].filename);
        EXPECT_EQ(m.attachments[i].content_type, expected[i].content_type);
        EXPECT_EQ(m.attachments[i].content_id, expected[i].content_id);
        EXPECT_EQ(m.attachments[i].is_inline, expected[i].is_inline);
        EXPECT_EQ(m.attachments[i].data, expected[i].data);
    }
}

TEST(ParseIncomingMessage, HtmlOnlyAndPlainTextFallbacks) {
    auto html = parse("From: a@example.com\r\nContent-Type: text/html\r\n\r\n<p>Hi&nbsp;<b>there</b></p>"
                      "<script>x()</script>\r\n");
    EXPECT_EQ(html.text_body, "Hi there");
    // The text was made from the HTML, with the script content removed, so it does not count as a
    // plain part.
    EXPECT_FALSE(html.has_plain_text);
    EXPECT_EQ(html.snippet, "Hi there");
    EXPECT_TRUE(is_parse_time(html.received_at));

    auto blank =
        parse("From: a@example.com\r\nContent-Type: multipart/alternative; boundary=B\r\n\r\n--B\r\n"
              "Content-Type: text/plain\r\n\r\n   \r\n--B\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n--B--\r\n");
    EXPECT_EQ(blank.text_body, "   "); // white space is not empty: no conversion
    EXPECT_FALSE(blank.has_plain_text);

    // No declared charset: valid UTF-8 is kept, anything else is read as windows-1252.
    EXPECT_EQ(parse("Subject: x\r\n\r\n\x93quoted\x94\r\n").text_body, "“quoted”\r\n");
    EXPECT_EQ(parse("Subject: x\r\n\r\nnaïve\r\n").text_body, "naïve\r\n");

    auto headerless = parse("Just some words\r\nwith: a colon later\r\n");
    // The first line is not a header, so everything is body, including the later line with a
    // colon.
    EXPECT_EQ(headerless.text_body, "Just some words\r\nwith: a colon later\r\n");
    EXPECT_EQ(headerless.subject, "");
    EXPECT_EQ(headerless.snippet, "Just some words with: a colon later");

    std::string long_text, first_180; // "wörd " is five characters and six bytes
    for (int i = 0; i < 100; ++i)
        long_text += "wörd \r\n";
    // Each line break folds into the space before it, leaving five characters a word: 36 words
    // make 180 characters, though 216 bytes. The final space stays, so the cut is not trimmed.
    for (int i = 0; i < 36; ++i)
        first_180 += "wörd ";
    EXPECT_EQ(parse("Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + long_text).snippet, first_180);
}

TEST(ParseIncomingMessage, MalformedStructureKeepsItsText) {
    // Headers that run into the body without a blank line.
    auto run_on = parse("From: a@example.com\r\nSubject: s\r\nthe body starts here\r\nsecond line\r\n");
    // The first line without a colon ends the headers and is kept as the start of the body.
    EXPECT_EQ(run_on.subject, "s");
    EXPECT_EQ(run_on.text_body, "the body starts here\r\nsecond line\r\n");
    // A Content-Type without a subtype is plain text.
    EXPECT_EQ(parse("Content-Type: text; charset=us-ascii\r\n\r\nhello\r\n").text_body, "hello\r\n");
    // A multipart whose boundary never comes keeps its content as one part.
    auto lost = parse("Content-Type: multipart/mixed; boundary=NEVER\r\n\r\nonly text, no parts\r\n");
    // The content has no usable text part, so it is kept as an attachment under the fallback name.
    ASSERT_EQ(lost.attachments.size(), 1u);
    EXPECT_EQ(lost.attachments[0].filename, "Attachment");
    EXPECT_NE(lost.attachments[0].data.find("only text, no parts"), std::string::npos);
}

} // namespace
