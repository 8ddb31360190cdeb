// Fuzz target for the URL reader. With no reference library for the WHATWG rules at hand, it checks what those
// rules promise: a parsed URL serialises to a text that parses again to the same URL and the same text, and the
// serialisation is printable ASCII (everything else percent-encoded, hosts in their ASCII form), with a space
// only inside an opaque path, which the rules leave as it is.
#include "core/url.h"
#include "fuzz_support.h"

namespace {

using quill::fuzz::require;

bool same(const quill::core::Url& a, const quill::core::Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
           a.port == b.port && a.opaque_path == b.opaque_path && a.opaque == b.opaque && a.path == b.path &&
           a.query == b.query && a.fragment == b.fragment;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::core;
    const std::string_view text = quill::fuzz::as_text(data, size);
    (void)has_space_or_control(text);
    (void)trim_unicode_space(text);
    const auto url = parse_url(text);
    if (!url) return 0;
    const std::string serialised = url->serialize();
    (void)url->path_text();
    for (const char c : serialised)
        require((c > ' ' && c < 0x7F) || (c == ' ' && url->opaque_path),
                "a serialised URL holds a character it should have encoded");
    const auto again = parse_url(serialised);
    require(again.has_value(), "a serialised URL does not parse again");
    require(same(*url, *again), "a serialised URL parses to another URL");
    require(again->serialize() == serialised, "serialising is not stable");
    return 0;
}
