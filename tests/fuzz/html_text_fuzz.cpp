// Fuzz target for the plain text taken from received HTML and the white-space helpers beside it.
#include "fuzz_support.h"
#include "inbox/html_text.h"
#include "inbox/mime_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::inbox;
    const std::string_view html = quill::fuzz::as_text(data, size);
    const std::string text = html_to_text(html);
    (void)strip_tag_blocks(html, "style");
    // The helpers below take valid UTF-8, as the message reader hands them.
    const std::string utf8 = bytes_to_utf8(html, "utf-8");
    const std::string collapsed = collapse_white_space(utf8);
    quill::fuzz::require(collapse_white_space(collapsed) == collapsed, "collapsing white space is not stable");
    const std::string first = first_characters(utf8, size % 64);
    quill::fuzz::require(utf8.compare(0, first.size(), first) == 0, "the first characters are no prefix");
    return 0;
}
