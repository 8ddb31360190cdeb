// Fuzz target for the text readers of received mail: charset conversion and header decoding. The first line
// names the charset; what both give is always valid UTF-8.
#include <unicode/utf8.h>

#include "fuzz_support.h"
#include "inbox/html_text.h"
#include "inbox/mime_text.h"

namespace {

bool valid_utf8(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::inbox;
    const auto parts = quill::fuzz::split(quill::fuzz::as_text(data, size), '\n', 2);
    const std::string_view charset = parts.size() == 2 ? parts[0] : std::string_view();
    const std::string_view bytes = parts.back();
    quill::fuzz::require(valid_utf8(bytes_to_utf8(bytes, charset)), "converted text is not valid UTF-8");
    quill::fuzz::require(valid_utf8(decode_header_value(bytes)), "a decoded header is not valid UTF-8");
    return 0;
}
