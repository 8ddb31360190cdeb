// Absolute URLs as browsers read them (WHATWG URL Standard, without a base URL), plus the text rules the
// program's link and service checks share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::core {

struct Url {
    std::string scheme; // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;   // serialised: ASCII domain, dotted IPv4, or "[...]" IPv6
    std::optional<std::uint16_t> port; // none for a scheme's default port
    bool opaque_path = false;
    std::string opaque;                  // the path of a URL such as mailto:...
    std::vector<std::string> path;       // segments of a hierarchical path
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"

    bool is_special() const;
    // "/" followed by the segments, or the opaque path.
    std::string path_text() const;
    std::string serialize() const;
};

// Parses an absolute URL; none when the text is no valid URL.
std::optional<Url> parse_url(std::string_view input);

// Appends pairs to a query in application/x-www-form-urlencoded form.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// True when the UTF-8 text holds a white-space or control character (U+0000-U+0020, U+007F-U+009F, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Invalid UTF-8 counts as such a character.
bool has_space_or_control(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

} // namespace quill::core
