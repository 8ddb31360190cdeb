#include "autoreply/match_text.h"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.h"

namespace quill::autoreply {
namespace {

bool is_word_character(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The maximal runs of word characters, in order; the lower-cased text is valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t word_start = -1;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool inside = c >= 0 && is_word_character(c);
        if (inside && word_start < 0) word_start = start;
        if (!inside && word_start >= 0) {
            words.push_back(text.substr(word_start, start - word_start));
            word_start = -1;
        }
    }
    if (word_start >= 0) words.push_back(text.substr(word_start));
    return words;
}

} // namespace

std::string normalize_match_text(std::string_view text) {
    const std::string lowered = text::to_unicode_lower(text);
    const std::vector<std::string_view> words = split_words(lowered);
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        if (words[i] == "set" && i + 1 < words.size() && words[i + 1] == "up") {
            out += "setup";
            ++i;
        } else {
            out += words[i];
        }
    }
    return out;
}

} // namespace quill::autoreply
