#include "shell/desktop/navigation.h"

#include <gtest/gtest.h>

namespace {

using quill::shell::desktop::decide_navigation;
using quill::shell::desktop::NavigationVerdict;
using quill::shell::desktop::origin_of;

TEST(Navigation, TheOriginIsSchemeHostAndPort) {
    EXPECT_EQ(origin_of("http://127.0.0.1:41234/?token=ab"), "http://127.0.0.1:41234");
    EXPECT_EQ(origin_of("http://127.0.0.1:41234"), "http://127.0.0.1:41234");
    EXPECT_EQ(origin_of("http://127.0.0.1:41234#x"), "http://127.0.0.1:41234");
    EXPECT_EQ(origin_of("about:blank"), "");
    EXPECT_EQ(origin_of("http:///path"), "");
}

TEST(Navigation, ThePageStaysOnItsOriginAndOtherSitesOpenOutside) {
    const std::string origin = "http://127.0.0.1:41234";
    struct Case {
        const char* uri;
        bool new_window;
        bool by_user;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"http://127.0.0.1:41234/", false, false, NavigationVerdict::load},
        {"http://127.0.0.1:41234/?token=ab", false, false, NavigationVerdict::load},
        {"http://127.0.0.1:41234#help", false, true, NavigationVerdict::load},
        {"about:srcdoc", false, false, NavigationVerdict::load},
        {"blob:http://127.0.0.1:41234/5e1c", false, false, NavigationVerdict::load},
        // Another port, a longer host or a user-info form that begins like the origin is another site.
        {"http://127.0.0.1:41235/", false, true, NavigationVerdict::open_outside},
        {"http://127.0.0.1:412345/", false, true, NavigationVerdict::open_outside},
        {"http://127.0.0.1:41234@example.com/", false, true, NavigationVerdict::open_outside},
        {"HTTPS://example.com/news", false, true, NavigationVerdict::open_outside},
        // A script that moves the page away, unasked, goes nowhere.
        {"https://example.com/", false, false, NavigationVerdict::refuse},
        // No second view: target=_blank and window.open never load in the program.
        {"https://example.com/", true, true, NavigationVerdict::open_outside},
        {"https://example.com/", true, false, NavigationVerdict::refuse},
        {"http://127.0.0.1:41234/", true, true, NavigationVerdict::refuse},
        {"about:blank", true, true, NavigationVerdict::refuse},
        // Only web addresses leave the program.
        {"file:///etc/passwd", false, true, NavigationVerdict::refuse},
        {"mailto:someone@example.com", false, true, NavigationVerdict::refuse},
        {"javascript:alert(1)", true, true, NavigationVerdict::refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_navigation(origin, c.uri, c.new_window, c.by_user), c.verdict) << c.uri;
    // Before the page is loaded nothing is the page's own.
    EXPECT_EQ(decide_navigation("", "http://127.0.0.1:41234/", false, false), NavigationVerdict::refuse);
}

} // namespace
