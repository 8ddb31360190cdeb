#include "core/url.h"

#include <gtest/gtest.h>

namespace quill::core {
namespace {

struct Serialised {
    const char* input;
    const char* expected; // nullptr: the text is no URL
};

TEST(ParseUrl, SerialisesAsBrowsersDo) {
    const Serialised cases[] = {
        {"https://Example.COM", "https://example.com/"},
        {"HTTPS://EXAMPLE.com:443/a/./b/../c?x=1 2#f g", "https://example.com/a/c?x=1%202#f%20g"},
        {"http://example.com:8080", "http://example.com:8080/"},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        {"http:example.com/x", "http://example.com/x"},
        {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/"},
        {"https://bücher.example/", "https://xn--bcher-kva.example/"},
        {"https://[2001:DB8:0:0:0:0:0:1]:8443/", "https://[2001:db8::1]:8443/"},
        {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://ex%41mple.com/", "http://example.com/"},
        {"https://example.com/a/%2e%2E/b/%2e/", "https://example.com/b/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"ftp://files.example.com/pub", "ftp://files.example.com/pub"},
        {"foo://host/path", "foo://host/path"},
        {"  https://example.com/\t\n", "https://example.com/"},
        {"", nullptr},
        {"example.com", nullptr},
        {"1http://example.com", nullptr},
        {"http://", nullptr},
        {"http://exa mple.com/", nullptr},
        {"http://user@/", nullptr},
        {"https://example.com:65536/", nullptr},
        {"https://example.com:8x/", nullptr},
        {"https://[::1/", nullptr},
        {"https://[1:2:3:4:5:6:7:8:9]/", nullptr},
        {"http://256.0.0.1/", nullptr},
        {"http://a<b/", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        if (!c.expected) {
            EXPECT_FALSE(url) << c.input << " parsed as " << url->serialize();
            continue;
        }
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->serialize(), c.expected) << c.input;
    }
}

TEST(ParseUrl, SplitsTheParts) {
    const auto url = parse_url("https://me:secret@example.com:8443/p?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "me");
    EXPECT_EQ(url->password, "secret");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path_text(), "/p");
    EXPECT_EQ(url->query, "q");
    EXPECT_EQ(url->fragment, "f");
    const auto mail = parse_url("mailto:a@b.c");
    ASSERT_TRUE(mail);
    EXPECT_FALSE(mail->host);
}

TEST(FormUrlencode, EncodesPairsInOrder) {
    EXPECT_EQ(form_urlencode({{"product", "Quillstone"}, {"current_version", "2.3.5"}}),
              "product=Quillstone&current_version=2.3.5");
    EXPECT_EQ(form_urlencode({{"a b", "x&y=z/é"}}), "a+b=x%26y%3Dz%2F%C3%A9");
}

TEST(TextRules, WhiteSpaceAndControls) {
    EXPECT_FALSE(has_space_or_control("https://example.com/ä"));
    for (const char* text :
         {"a b", "a\tb", "a\x7f", "a\xc2\x85", "a\xc2\xa0", "a\xe2\x80\x8a", "a\xe3\x80\x80", "a\xe2\x80\xaf", "a\xff"})
        EXPECT_TRUE(has_space_or_control(text)) << text;
    EXPECT_EQ(trim_unicode_space("\xe3\x80\x80 \t x y \n\xc2\xa0"), "x y");
    EXPECT_EQ(trim_unicode_space("  "), "");
}

} // namespace
} // namespace quill::core
