#include <gtest/gtest.h>

#include "accounts/text.h"

namespace quill::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_whitespace("\u2003\u00a0 a b\t\u3000\r\n"), "a b");
    EXPECT_EQ(trim_unicode_whitespace(" \u200b x"), "\u200b x");  // a zero-width space is no white space
    EXPECT_EQ(trim_unicode_whitespace(" \u00a0 "), "");
    EXPECT_EQ(trim_unicode_whitespace(""), "");
    // A broken sequence at either end is kept, and never read past the text.
    EXPECT_EQ(trim_unicode_whitespace(" \xc2"), "\xc2");
    EXPECT_EQ(trim_unicode_whitespace("\xa0 x"), "\xa0 x");
}

TEST(Text, LowerCasesWithFullUnicodeMapping) {
    EXPECT_EQ(to_unicode_lower("ABC Äß ΣΑΣ"), "abc äß σας");
    EXPECT_EQ(to_unicode_lower("İ"), "i\u0307");  // one byte longer: lengths are judged after this
}

TEST(Text, FoldsAsciiLettersOnly) {
    EXPECT_EQ(fold_ascii_lower("HTTPS://Ä"), "https://Ä");
    EXPECT_TRUE(starts_with_ascii_ci("HtTpS://x", "https://"));
    EXPECT_FALSE(starts_with_ascii_ci("http", "https://"));
}

TEST(Text, TellsValidUtf8) {
    EXPECT_TRUE(is_valid_utf8("a ü 例"));
    EXPECT_FALSE(is_valid_utf8("a\xff"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
}

}  // namespace
}  // namespace quill::text
