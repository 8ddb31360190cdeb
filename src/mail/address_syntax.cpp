/*
 * Decides whether a text is an acceptable address. The text is first trimmed and lower-cased, then
 * has_valid_address_syntax picks out the address proper according to the form, cuts it at the last
 * '@' and puts each half through its own check. The checks work on views into the normalised text
 * and copy nothing, so that text has to outlive them. Every refusal is a plain false, without a
 * reason.
 */
#include "mail/address_syntax.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.h"

namespace quill::mail {

namespace {

constexpr std::size_t kMaxLocalPartBytes = 64;
constexpr std::size_t kMaxDomainBytes = 254;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::string_view kAtomSymbols = "!#$%&'*+-/=?^_`{|}~";

bool is_ascii_alnum(UChar32 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters and digits of any script: the Alphabetic property or a numeric general category.
bool is_letter_or_digit(UChar32 c) {
    if (c < 0x80) return is_ascii_alnum(c);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_atom_char(UChar32 c) {
    // The range test comes before the cast to char: U+2021 cut down to one byte would be 0x21 and
    // pass as '!'.
    return is_letter_or_digit(c) || (c > 0 && c < 0x80 && kAtomSymbols.find(static_cast<char>(c)) != kAtomSymbols.npos);
}

// Calls `each` for every code point; false for invalid UTF-8 or when `each` refuses one.
template <class F> bool all_code_points(std::string_view text, F each) {
    // U8_NEXT moves i forward and sets c negative for an ill-formed sequence. An empty text gives
    // true, so callers that need content test for it themselves.
    std::int32_t i = 0;
    const auto size = static_cast<std::int32_t>(text.size());
    while (i < size) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, size, c);
        if (c < 0 || !each(c)) return false;
    }
    return true;
}

// `text` must not be empty, because U8_NEXT reads a byte without checking the bound first. The
// same holds for last_code_point, where U8_PREV would read before the start.
UChar32 first_code_point(std::string_view text) {
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    return c;
}

UChar32 last_code_point(std::string_view text) {
    auto i = static_cast<std::int32_t>(text.size());
    UChar32 c = 0;
    U8_PREV(text.data(), 0, i, c);
    return c;
}

bool is_printable_ascii(char c) {
    return c >= 33 && c <= 126;
}

bool valid_quoted_local_part(std::string_view inner) {
    if (inner.empty()) return false;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '\\') {
            // A backslash needs a printable character after it. An escaped space is therefore
            // refused although a bare one is accepted.
            if (i + 1 >= inner.size() || !is_printable_ascii(inner[i + 1])) return false;
            ++i;
        } else if (!(c == ' ' || c == '\t' || (is_printable_ascii(c) && c != '"'))) {
            return false;
        }
    }
    return true;
}

// Splits at each '.' and requires every piece to pass `piece_ok`.
template <class F> bool all_dot_pieces(std::string_view text, F piece_ok) {
    // Empty pieces are handed to `piece_ok` as well: "a..b" gives "a", "" and "b". Both callers
    // refuse empty pieces, which rules out leading, trailing and doubled dots.
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == text.npos ? text.npos : dot - start);
        if (!piece_ok(piece)) return false;
        if (dot == text.npos) return true;
        start = dot + 1;
    }
}

bool valid_local_part(std::string_view local) {
    if (local.empty() || local.size() > kMaxLocalPartBytes) return false;
    // The size test keeps a lone quote from counting as both opening and closing one. The limit of
    // 64 bytes above includes the quotes.
    if (local.size() >= 2 && local.front() == '"' && local.back() == '"')
        return valid_quoted_local_part(local.substr(1, local.size() - 2));
    return all_dot_pieces(
        local, [](std::string_view piece) { return !piece.empty() && all_code_points(piece, is_atom_char); });
}

bool valid_domain(std::string_view domain) {
    if (domain.empty() || domain.size() > kMaxDomainBytes) return false;
    if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
        const std::string_view inner = domain.substr(1, domain.size() - 2);
        // Only the characters are checked, not whether they form an IP address: printable ASCII
        // without '[', '\' and ']'.
        return std::all_of(inner.begin(), inner.end(),
                           [](char c) { return (c >= 33 && c <= 90) || (c >= 94 && c <= 126); });
    }
    // Symbols may stand inside a label but not at its ends: "a_b" passes, "-a" does not. The order
    // of the tests matters, as the first and last code points may only be read from a label known
    // to be non-empty.
    return all_dot_pieces(domain, [](std::string_view label) {
        return !label.empty() && label.size() <= kMaxLabelBytes && all_code_points(label, is_atom_char) &&
               is_letter_or_digit(first_code_point(label)) && is_letter_or_digit(last_code_point(label));
    });
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The address proper of a display form "Name <addr>", or the whole text; empty when the form is broken.
std::string_view address_proper(std::string_view text) {
    const std::size_t opening = text.rfind(" <");
    if (opening == text.npos) return text.starts_with('<') ? std::string_view{} : text;
    const std::string_view rest = text.substr(opening + 2);
    // The text was trimmed as a whole, so whatever follows the final '>' is no white space.
    if (!rest.ends_with('>')) return {};
    return rest.substr(0, rest.size() - 1);
}

} // namespace

std::string normalize_email_address(std::string_view address) {
    return text::to_unicode_lower(text::trim_white_space(address));
}

bool has_valid_address_syntax(std::string_view normalised, AddressForm form) {
    std::string_view address = normalised;
    if (form == AddressForm::display_form_accepted) {
        address = address_proper(normalised);
    } else if (has_control_character(normalised)) {
        return false;
    }
    const std::size_t at = address.rfind('@');
    if (at == address.npos) return false;
    return valid_local_part(address.substr(0, at)) && valid_domain(address.substr(at + 1));
}

bool is_valid_email_address(std::string_view address, AddressForm form) {
    return has_valid_address_syntax(normalize_email_address(address), form);
}

} // namespace quill::mail
