// Fuzz target for the DNS answer reader: any message, as a server could send it, read for MX and TXT records.
#include "accounts/dns_resolver.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::accounts::dns;
    const std::span<const unsigned char> message(data, size);
    if (const auto mx = read_mx_answer(message)) {
        for (const auto& record : *mx)
            quill::fuzz::require(record.exchange.size() < 1025, "an MX name longer than DNS allows");
    }
    (void)read_txt_answer(message);
    return 0;
}
