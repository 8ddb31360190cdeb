#include "autoreply/match_text.h"

#include <algorithm>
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

// Collects the words with single spaces between them, "set" followed by "up" joined into "setup".
class WordSink {
  public:
    void add(std::string_view word) {
        if (last_is_set_ && word == "up") {
            out_ += word;
            last_is_set_ = false;
            return;
        }
        if (!out_.empty()) out_ += ' ';
        out_ += word;
        last_is_set_ = word == "set";
    }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
    bool last_is_set_ = false;
};

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII letters and digits are the only ASCII word characters, and they lower-case alone.
void add_ascii_words(std::string_view chunk, WordSink& sink, std::string& word) {
    for (const char c : chunk) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
        } else if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else if (!word.empty()) {
            sink.add(word);
            word.clear();
        }
    }
    if (!word.empty()) sink.add(word);
    word.clear();
}

} // namespace

std::string normalize_match_text(std::string_view text) {
    // Lower-cased piece by piece between ASCII white space: no case mapping looks past white space (the final
    // sigma's context ends there), so the pieces lower-case as the whole text would, and the plain ASCII ones,
    // nearly all of a long knowledge file, skip the round trip through ICU.
    WordSink sink;
    std::string word;
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_ascii_space(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !is_ascii_space(text[end]))
            ++end;
        const std::string_view chunk = text.substr(at, end - at);
        if (is_ascii(chunk)) {
            add_ascii_words(chunk, sink, word);
        } else {
            const std::string lowered = text::to_unicode_lower(chunk);
            for (const std::string_view w : split_words(lowered))
                sink.add(w);
        }
        at = end;
    }
    return sink.take();
}

} // namespace quill::autoreply
