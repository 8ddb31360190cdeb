// Fuzz target for strict Base64: a text that decodes is canonical (encoding its bytes gives it back) and of the
// size read from its length; any bytes encode to a text that decodes to them.
#include "fuzz_support.h"
#include "mail/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::mail;
    using quill::fuzz::require;
    const std::string_view text = quill::fuzz::as_text(data, size);
    const auto expected_size = base64_decoded_size(text);
    const Base64Decoded decoded = decode_base64(text);
    if (decoded.ok()) {
        require(expected_size && *expected_size == decoded.bytes.size(), "the decoded size is not the one foretold");
        require(encode_base64(decoded.bytes) == text, "an accepted text is not canonical");
    }
    const std::string encoded = encode_base64(text);
    const Base64Decoded back = decode_base64(encoded);
    require(back.ok() && back.bytes == text, "encoded bytes do not decode to themselves");
    return 0;
}
