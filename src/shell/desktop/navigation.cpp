/*
 * Sorts each address the web view asks for into load, open outside or refuse, by comparing it with
 * the page's origin, which origin_of cuts from the loaded address.
 */
#include "shell/desktop/navigation.h"

namespace quill::shell::desktop {

namespace {

// Only the text is lowered, and only in ASCII, so the prefix must be given in lower case.
bool starts_with_word(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The address is on the origin itself, not on a longer host or a user-info form that begins like it.
bool on_origin(std::string_view origin, std::string_view uri) {
    if (origin.empty() || !uri.starts_with(origin)) return false;
    // After an origin ending in port 80, an address on port 8080 has "8" here, which is no
    // delimiter, so it fails.
    return uri.size() == origin.size() || std::string_view("/?#").find(uri[origin.size()]) != std::string_view::npos;
}

} // namespace

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    const auto origin = url.substr(0, authority_end);
    if (origin.size() == scheme_end + 3) return {};
    return std::string(origin);
}

NavigationVerdict decide_navigation(std::string_view origin, std::string_view uri, bool new_window, bool by_user) {
    if (!new_window) {
        if (on_origin(origin, uri)) return NavigationVerdict::load;
        // Documents the page makes itself, shown in its frames.
        if (starts_with_word(uri, "about:") || starts_with_word(uri, "data:") || starts_with_word(uri, "blob:"))
            return NavigationVerdict::load;
    }
    // A new window on the page's own origin, a script's jump elsewhere and schemes such as mailto
    // all end in refuse.
    const bool web = starts_with_word(uri, "http://") || starts_with_word(uri, "https://");
    if (web && by_user && !on_origin(origin, uri)) return NavigationVerdict::open_outside;
    return NavigationVerdict::refuse;
}

} // namespace quill::shell::desktop
