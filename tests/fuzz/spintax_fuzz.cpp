// Fuzz target for the spintax resolver and the preset check. The first byte seeds the choices; the rest is the
// text. Short texts are also resolved by the literal rescanning rule, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "campaigns/spintax.h"
#include "unit/campaigns/spintax_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::campaigns;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)is_spintax_preset(text);

    std::mt19937 fast_rng(data[0]), slow_rng(data[0]);
    const std::string fast = resolve_spintax(text, [&](std::size_t n) { return fast_rng() % n; });
    // Resolving only ever removes characters.
    if (fast.size() > text.size()) std::abort();
    if (text.size() <= 256) {
        const std::string slow =
            testing::resolve_spintax_by_rescanning(std::string(text), [&](std::size_t n) { return slow_rng() % n; });
        if (fast != slow) std::abort();
    }
    return 0;
}
