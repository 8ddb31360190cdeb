/*
 * Trims, lower-cases, compares and validates UTF-8 text, using ICU where Unicode rules matter and
 * plain byte loops where ASCII is enough. Trimming and validation walk the text by code point
 * through small readers that report a malformed sequence as a negative value. No function keeps
 * state, and those that change text return a new string.
 */
#include "accounts/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quill::text {

namespace {

// The code point at byte offset i, or a negative value for an invalid sequence; advances i.
UChar32 next_code_point(std::string_view text, std::int32_t& i) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    return c;
}

// The code point that ends just before byte offset i, or a negative value; moves i back.
UChar32 previous_code_point(std::string_view text, std::int32_t& i) {
    UChar32 c = 0;
    U8_PREV(text.data(), 0, i, c);
    return c;
}

bool is_white_space(UChar32 c) {
    // The sign test comes first so that a malformed sequence counts as text and stops the
    // trimming.
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
    std::int32_t begin = 0;
    const auto size = static_cast<std::int32_t>(text.size());
    while (begin < size) {
        std::int32_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::int32_t end = size;
    // When everything is white space, begin has already reached size, so this loop does not run
    // and the result is empty.
    while (end > begin) {
        std::int32_t previous = end;
        if (!is_white_space(previous_code_point(text, previous))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string to_unicode_lower(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The root locale keeps the result independent of the process locale; under Turkish rules "I"
    // would become a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string fold_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    // Folding keeps the length, so a slice of the prefix's byte length is enough; an empty prefix
    // matches every text.
    return text.size() >= prefix.size() && fold_ascii_lower(text.substr(0, prefix.size())) == fold_ascii_lower(prefix);
}

bool is_valid_utf8(std::string_view text) {
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size()))
        if (next_code_point(text, i) < 0) return false;
    return true;
}

}  // namespace quill::text
