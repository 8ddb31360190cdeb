#include "inbox/html_text.h"

#include <gtest/gtest.h>

using namespace quill::inbox;

namespace {

TEST(HtmlToText, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"<p>Hello&nbsp;<b>world</b></p><script>alert('x')</script>", "Hello world"},
        {"<style>p{color:red}</style><STYLE type=x>q{}</STYLE>text", "text"},
        {"before <b unclosed", "before"},
        {"a > b", "a b"},
        {"&#x41;&#66;&#X43;&#+68;", "ABCD"},
        {"&#;&#x;&#xD800;&#1114112;&#4294967296;&#12a;", "&#;&#x;&#xD800;&#1114112;&#4294967296;&#12a;"},
        {"no end &#65", "no end &#65"},
        {"&amp;lt;b&amp;gt; &lt;i&gt; &amp;#65;", "<b> <i> A"},
        {"&quot;q&quot; &#39;a&#39; &apos;b&apos;", "\"q\" 'a' 'b'"},
        {"&#38;#65;", "&#65;"}, // the scan goes on after the inserted character
        {"  many\n\t spaces\u00a0and\u3000ideographic  ", "many spaces and ideographic"},
        // "<scripts" opens a script block by prefix, but "</scripts>" is no closing marker: only the tag goes.
        {"<scripts>kept</scripts>tail", "kept tail"},
        {"<script>never closed", "never closed"},
        {"<script", ""},
        {"", ""},
        {"日本語<br>テキスト", "日本語 テキスト"},
    };
    for (const auto& [html, text] : cases)
        EXPECT_EQ(html_to_text(html), text) << html;
}

TEST(StripTagBlocks, Table) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a<script>x</script>b<SCRIPT>y</Script>c", "script", "a b c"},
        {"a<script src=x>b", "script", "a b"},
        {"a<script", "script", "a "},
        {"plain", "script", "plain"},
        {"<style>x</style><style>y", "style", "  y"},
    };
    for (const auto& [text, tag, out] : cases)
        EXPECT_EQ(strip_tag_blocks(text, tag), out) << text;
}

TEST(Snippet, CollapsesAndCutsAtCharacters) {
    EXPECT_EQ(collapse_white_space("  a \r\n b\u2028c  "), "a b c");
    EXPECT_EQ(first_characters(std::string(500, 'x'), 180), std::string(180, 'x'));
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "é漢";
    auto cut = first_characters(wide, 180);
    EXPECT_EQ(cut.size(), 90u * (2 + 3));
    EXPECT_EQ(first_characters("😀ab", 2), "😀a");
}

} // namespace
