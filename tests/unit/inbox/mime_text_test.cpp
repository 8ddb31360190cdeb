/*
 * Checks how header values and raw bytes become UTF-8 text. Header cases cover encoded words,
 * folding and unencoded 8-bit text; byte cases cover declared charsets and the guess made when
 * none is given.
 */
#include "inbox/mime_text.h"

#include <gtest/gtest.h>

using namespace quill::inbox;

namespace {

TEST(DecodeHeaderValue, EncodedWords) {
    // Words of one charset are joined as bytes before decoding: the euro sign arrives as E2 82 in
    // one word and AC in the next. Malformed words stay as written.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"=?utf-8?q?caf=C3=A9_au_lait?=", "café au lait"},
        {"=?ISO-8859-1?B?SvZyZw==?= =?ISO-8859-1?Q?Lindqvist?=", "JörgLindqvist"},
        // A word after a padded base64 word must survive.
        {"=?UTF-8?B?w6k=?= =?UTF-8?B?w6g=?= end", "éè end"},
        // A character split across two words of one charset.
        {"=?utf-8?B?4oK=?= =?utf-8?B?rA==?=", "€"},
        {"Re: =?utf-8?Q?Gr=C3=BC=C3=9Fe?= from\r\n =?koi8-r?B?8NLJ18XU?=", "Re: Grüße from Привет"},
        {"=?utf-8*en?q?hello?=", "hello"},
        {"=?x-unknown?q?caf=E9?=", "café"}, // an unknown charset falls back to windows-1252
        {"=?utf-8?x?not a word?=", "=?utf-8?x?not a word?="},
        {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
        {"  folded\r\n\tvalue  ", "folded\tvalue"},
        {"raw 8-bit \xe9t\xe9", "raw 8-bit été"},
        {"raw utf-8 été", "raw utf-8 été"},
    };
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(decode_header_value(raw), text) << raw;
}

TEST(BytesToUtf8, DeclaredAndUndeclaredCharsets) {
    // A declared charset is followed even when quoted, and bytes invalid in it become U+FFFD.
    EXPECT_EQ(bytes_to_utf8("caf\xe9", "iso-8859-1"), "café");
    EXPECT_EQ(bytes_to_utf8("\x93quoted\x94 \x80", ""), "“quoted” €");
    EXPECT_EQ(bytes_to_utf8("\x81", ""), "\ufffd"); // unassigned in windows-1252
    EXPECT_EQ(bytes_to_utf8("ok é", ""), "ok é");
    EXPECT_EQ(bytes_to_utf8("bad \xff utf-8", "utf-8"), "bad \ufffd utf-8");
    EXPECT_EQ(bytes_to_utf8("\x1b$B$3$s$K$A$O\x1b(B", "iso-2022-jp"), "こんにちは");
    EXPECT_EQ(bytes_to_utf8("\xc4\xe3\xba\xc3", "\"GB2312\""), "你好");
}

} // namespace
