// The comparison form of texts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "autoreply/match_text.h"

namespace quill::autoreply {
namespace {

TEST(MatchText, WordsLowerCasedAndJoined) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Hello,   WORLD! ", "hello world"},
        {"Set-up guide", "setup guide"},
        {"set up guide", "setup guide"},
        {"Setup", "setup"},
        {"set upgrade", "set upgrade"},
        {"set set up", "set setup"},
        {"set", "set"},
        {"up set", "up set"},
        {"a@Example.COM", "a example com"},
        {"snake_case-word", "snake case word"},
        {"!!!", ""},
        {"", ""},
        {"\u00dcn\u00efcode", "\u00fcn\u00efcode"}, // Ünïcode
        {"\u0130stanbul", "i stanbul"},             // full mapping gives i + U+0307, and a combining mark is no letter
        {"\u0661\u0662 \u2167 \u00bd", "\u0661\u0662 \u2177 \u00bd"},    // Nd, Nl (lower-cased), No
        {"caf\u00e9\u00a0au\u2003lait", "caf\u00e9 au lait"},            // Unicode white space separates
        {"\u4f60\u597d\uff0c\u4e16\u754c", "\u4f60\u597d \u4e16\u754c"}, // ideographs are alphabetic; the comma is not
        {"price\xff list", "price list"},                                // an invalid byte separates
        // Final sigma by its context up to white space only: "." is case-ignorable, so B still follows.
        {"A\u03a3.B \u039f\u0394\u039f\u03a3\tset\nup", "a\u03c3 b \u03bf\u03b4\u03bf\u03c2 setup"},
        {"Caf\u00c9-Set UP", "caf\u00e9 setup"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalize_match_text(text), expected) << text;
}

TEST(MatchText, NormalisingTwiceChangesNothing) {
    for (const char* text : {"Set-up guide", " set  set up ", "\u0130stanbul", "Ünïcode, ½ off!", "set\tUp now"}) {
        const std::string once = normalize_match_text(text);
        EXPECT_EQ(normalize_match_text(once), once) << text;
    }
}

} // namespace
} // namespace quill::autoreply
