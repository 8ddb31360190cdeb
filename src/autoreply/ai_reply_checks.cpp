/*
 * Turns a provider's raw text into a decision and screens what may go out. Parsing peels off a
 * code fence and tries the whole remainder, then falls back to the first balanced object in it.
 * The confidentiality guard and the note cleaner are independent of parsing and of each other, and
 * work on plain text. They keep no state.
 */
#include "autoreply/ai_reply_checks.h"

#include <array>
#include <cstdint>
#include <optional>

#include <unicode/utf8.h>

#include "autoreply/history.h"
#include "core/text.h"

namespace quill::autoreply {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// Searched for in the lower-cased reply. The last three name this program's own source: its shell's folder and
// fences of its two languages.
constexpr std::array<std::string_view, 11> kConfidentialityMarkers = {
    "api key", "access token", "password:",  "system prompt", ".env",          "c:\\users\\",
    "/users/", "/home/",       "src/shell/", "```cpp",        "```typescript",
};

// substr shortens the length to what is there, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The size is tested first, because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text without an opening fence (```json or ```) and its closing fence; with no closing fence the text is
// kept whole.
std::string_view without_fence(std::string_view trimmed) {
    std::string_view rest = trimmed;
    // The longer fence is tested first: it also starts with the plain one, and taking off just the
    // backticks would leave "json" in front of the object.
    if (starts_with(rest, kJsonFence))
        rest.remove_prefix(kJsonFence.size());
    else if (starts_with(rest, kFence))
        rest.remove_prefix(kFence.size());
    // Tested on the remainder, so a text of three backticks alone does not count as both opening
    // and closing fence.
    if (!ends_with(rest, kFence)) return trimmed;
    rest.remove_suffix(kFence.size());
    return text::trim_white_space(rest);
}

// The first balanced {...} outside JSON strings, or empty when none closes.
std::string_view first_balanced_object(std::string_view text) {
    std::size_t depth = 0;
    std::size_t start = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            // Quotes count outside an object too, so a brace inside quoted prose does not start
            // one.
            in_string = true;
        } else if (c == '{') {
            if (depth++ == 0) start = i;
        } else if (c == '}' && depth > 0 && --depth == 0) {
            // The depth test ignores a stray closing brace. In `Sure: {"a":{"b":1}} ok` the object
            // starts at index 6, depth goes 1, 2, 1, and reaches 0 at index 18, which gives 13
            // characters.
            return text.substr(start, i - start + 1);
        }
    }
    return {};
}

bool is_control(UChar32 c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

ai::AiDecision parse_ai_reply_decision(std::string_view text) {
    const std::string_view candidate = without_fence(text::trim_white_space(text));
    std::optional<ai::AiDecision> decision = ai::read_ai_decision(candidate);
    // When no object closes this reads an empty text. A later object in the answer is not tried.
    if (!decision) decision = ai::read_ai_decision(first_balanced_object(candidate));
    if (!decision) throw AutoReplyError(std::string(kInvalidAiResponse), false);
    if (decision->action != "reply" && decision->action != "skip")
        throw AutoReplyError(std::string(kUnsupportedAiAction), false);
    return *decision;
}

bool reply_passes_confidentiality_guard(std::string_view text) {
    // The markers are lower case, so the text must be too: "Your API KEY" is stopped by "api key".
    const std::string lowered = text::to_unicode_lower(text);
    for (const std::string_view marker : kConfidentialityMarkers)
        if (lowered.find(marker) != std::string::npos) return false;
    return true;
}

std::string contact_note_from_ai(std::string_view note) {
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(note.data());
    const auto length = static_cast<std::int32_t>(note.size());
    std::size_t characters = 0;
    // U8_NEXT moves i past one whole character, so the limit counts code points and does not split
    // one: 600 two-byte characters come out as 500, in 1000 bytes. A malformed sequence gives a
    // negative value, counts as one and is copied unchanged.
    for (std::int32_t i = 0; i < length && characters < kMaxContactNoteCharacters; ++characters) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && is_control(c))
            out += ' ';
        else
            out.append(note.substr(start, i - start));
    }
    return out;
}

} // namespace quill::autoreply
