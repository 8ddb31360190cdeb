#include <gtest/gtest.h>

#include "core/text.h"

namespace quill::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space("\u2003\u00a0 a b\t\u3000\r\n"), "a b");
    EXPECT_EQ(trim_white_space(" \u200b x"), "\u200b x"); // a zero-width space is no white space
    EXPECT_EQ(trim_white_space(" \u00a0 "), "");
    EXPECT_EQ(trim_white_space(""), "");
    // A broken sequence at either end is kept, and never read past the text.
    EXPECT_EQ(trim_white_space(" \xc2"), "\xc2");
    EXPECT_EQ(trim_white_space("\xa0 x"), "\xa0 x");
}

TEST(Text, LowerCasesWithFullUnicodeMapping) {
    EXPECT_EQ(to_unicode_lower("ABC Äß ΣΑΣ"), "abc äß σας");
    EXPECT_EQ(to_unicode_lower("İ"), "i\u0307"); // one byte longer: lengths are judged after this
}

TEST(Text, FoldsAsciiLettersOnly) {
    EXPECT_EQ(fold_ascii_lower("HTTPS://Ä"), "https://Ä");
    EXPECT_TRUE(starts_with_ascii_ci("HtTpS://x", "https://"));
    EXPECT_FALSE(starts_with_ascii_ci("http", "https://"));
}

TEST(Text, CountsCharactersWithEachBrokenByteAsOne) {
    EXPECT_EQ(count_characters("a ü 例"), 5u);
    EXPECT_EQ(count_characters("a\xe4\xbe"), 3u);
    EXPECT_TRUE(is_blank(" \u3000\t"));
    EXPECT_FALSE(is_blank(" \u200b"));
}

TEST(Text, TellsValidUtf8) {
    EXPECT_TRUE(is_valid_utf8("a ü 例"));
    EXPECT_FALSE(is_valid_utf8("a\xff"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));     // overlong
}

} // namespace
} // namespace quill::text
