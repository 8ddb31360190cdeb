// A 64-bit fingerprint of a sequence of values, to tell whether something is what it was without keeping it: each
// step a bijective mix (MurmurHash3's finaliser). Not for hostile input: only this program's own records use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quill::contactsync {

class Fingerprint {
  public:
    void add(std::uint64_t value) { state_ = mix(state_ ^ value) + 0x9E3779B97F4A7C15ULL; }
    void add(std::string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            add(word);
        }
        if (i < text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, text.size() - i);
            add(word);
        }
    }
    // Never 0, which stands for no fingerprint.
    std::uint64_t value() const { return state_ == 0 ? 1 : state_; }

  private:
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDULL;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ULL;
        x ^= x >> 33;
        return x;
    }

    std::uint64_t state_ = 0x5155494C4C53544FULL;
};

} // namespace quill::contactsync
