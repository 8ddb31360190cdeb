// Fuzz target for the IMAP response parser: any bytes must give a response or an ImapParseError, nothing else.
// Built with clang it is a libFuzzer program; otherwise fuzz_replay.cpp runs it over the seed corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inbox/imap_error.h"
#include "inbox/imap_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view wire(reinterpret_cast<const char*>(data), size);
    try {
        auto response = quill::inbox::parse_imap_response(wire);
        if (response.name == "FETCH") (void)quill::inbox::read_fetch_items(response);
    } catch (const quill::inbox::ImapParseError&) {
    }
    return 0;
}
