/*
 * Turns contact input into a checked, normalised form, or throws a UserError whose text tells the
 * user what is wrong. Custom values enter through validate_custom_values, which goes through the
 * definitions and passes each value it finds to normalize_custom_value; there the value becomes
 * text and is read according to the field's type. No state is kept between calls, and only the
 * date checks depend on anything besides the arguments, namely the clock.
 */
#include "contacts/field_rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include "commands/errors.h"
#include "core/text.h"

namespace quill::contacts {

namespace {

using commands::UserError;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes outside a to z pass through unchanged, so an accented letter is still there for a caller's
// own check to refuse.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Reads 1 to `max` ASCII digits at `at`, moving past them.
std::optional<int> read_number(std::string_view text, std::size_t& at, std::size_t max) {
    // Stops after max digits without an error and leaves the rest to the caller: with max 4,
    // "12345" gives 1234 and `at` stands on the 5, where parse_date then misses its hyphen. The
    // small limits also keep the int from overflowing.
    const std::size_t start = at;
    int value = 0;
    while (at < text.size() && at - start < max && is_ascii_digit(text[at]))
        value = value * 10 + (text[at++] - '0');
    if (at == start) return std::nullopt;
    return value;
}

// A date of the calendar written year-month-day with hyphens; none when it does not parse or does not exist.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    std::size_t at = 0;
    const auto year = read_number(text, at, 4);
    // The bounds test has to precede text[at++], which both checks the hyphen and moves past it.
    if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
    const auto month = read_number(text, at, 2);
    if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
    const auto day = read_number(text, at, 2);
    if (!day || at != text.size()) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Catches well-formed dates that do not exist: 2023-02-29 fails and 2024-02-29 passes. Single
    // digits are accepted, so 2024-2-9 is a date too.
    if (!date.ok()) return std::nullopt;
    return date;
}

bool is_in_the_future(const std::chrono::year_month_day& date) {
    // Today is the date in UTC, and a date equal to it does not count as future.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return std::chrono::sys_days(date) > today;
}

// The text a custom value is checked as: a string trimmed, null empty, anything else its compact JSON.
std::string value_text(const nlohmann::json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return std::string(text::trim_white_space(value.get_ref<const std::string&>()));
    return value.dump();
}

// A decimal number with optional sign, fraction and exponent, or a word for infinity or not-a-number; none when
// the text is anything else (hexadecimal and thousands separators included).
std::optional<double> parse_decimal(std::string_view text) {
    std::string_view digits = text;
    // from_chars accepts a minus but no plus, so the sign is removed here and applied again from
    // text.front() at the end. The next line refuses a second sign, as in "+-5", which from_chars
    // would otherwise read.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Tested before the error code because from_chars also reports the end of the number when it
    // is out of range; "1e999x" is thus refused as text and not taken for an overflow.
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: a negative exponent underflows to zero, anything else overflows (not finite).
        const auto e = digits.find_first_of("eE");
        // "1e-400" becomes 0 and is accepted as a number, while "1e999" becomes infinity, which
        // normalize_custom_value refuses as not finite.
        value = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-' ? 0.0 : HUGE_VAL;
        return text.front() == '-' ? -value : value;
    }
    if (error != std::errc()) return std::nullopt;
    return text.front() == '-' ? -value : value;
}

bool is_option(const records::ContactCustomField& field, std::string_view choice) {
    return std::find(field.options.begin(), field.options.end(), choice) != field.options.end();
}

// Takes either an array, whose elements other than strings are ignored, or text split at "|".
// Blank choices are dropped, and the order and repeats of the rest are kept. No choices at all
// give an empty array, not an error.
nlohmann::json multi_select_value(const records::ContactCustomField& field, const nlohmann::json& value,
                                  const std::string& text) {
    std::vector<std::string> choices;
    if (value.is_array()) {
        for (const auto& element : value) {
            if (!element.is_string()) continue;
            const auto choice = text::trim_white_space(element.get_ref<const std::string&>());
            if (!choice.empty()) choices.emplace_back(choice);
        }
    } else {
        std::size_t start = 0;
        // For "a|b" the bars are found at 1 and then, clamped to the size, at 3, so start goes 0,
        // 2, 4 and the loop ends. The "<=" lets empty text or a trailing bar yield one last blank
        // piece, which is dropped.
        while (start <= text.size()) {
            const std::size_t bar = std::min(text.find('|', start), text.size());
            const auto choice = text::trim_white_space(std::string_view(text).substr(start, bar - start));
            if (!choice.empty()) choices.emplace_back(choice);
            start = bar + 1;
        }
    }
    for (const auto& choice : choices)
        if (!is_option(field, choice)) throw UserError(field.label + " contains an unsupported choice.");
    return nlohmann::json(choices);
}

} // namespace

std::string phone_digits(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (is_ascii_digit(c)) digits += c;
    return digits;
}

std::string validate_phone_number(std::string_view phone) {
    const auto trimmed = text::trim_white_space(phone);
    if (trimmed.empty()) return {};
    if (trimmed.front() != '+') throw UserError("Phone numbers must include a country code and start with +.");
    // Starts behind the leading plus, so a second one is refused.
    for (char c : trimmed.substr(1))
        if (!is_ascii_digit(c) && c != ' ' && c != '(' && c != ')' && c != '-')
            throw UserError("Enter a valid phone number in E.164 format.");
    const std::string digits = phone_digits(trimmed);
    // Counts digits without the punctuation: "+1 (555) 010-0199" has 11 and is returned as
    // "+15550100199". The length test comes first, so front() is not called on an empty string.
    if (digits.size() < 8 || digits.size() > 15 || digits.front() == '0')
        throw UserError("Enter a valid E.164 phone number with 8 to 15 digits.");
    return "+" + digits;
}

// "Opt-In" gives "opt_in". Blank input is refused, not read as unknown.
std::string parse_consent(std::string_view consent) {
    std::string value = text::fold_ascii_lower(text::trim_white_space(consent));
    std::replace(value.begin(), value.end(), '-', '_');
    if (value == "unknown" || value == "opt_in" || value == "opt_out") return value;
    throw UserError("Consent must be Unknown, Opt-in, or Opt-out.");
}

// Only checks: the trimmed text is not handed back, so the caller still holds the birthday as it
// was given.
void validate_birthday(std::string_view birthday) {
    const auto trimmed = text::trim_white_space(birthday);
    if (trimmed.empty()) return;
    const auto date = parse_date(trimmed);
    if (!date) throw UserError("Birthday must use YYYY-MM-DD format.");
    if (is_in_the_future(*date)) throw UserError("Birthday cannot be in the future.");
}

// Checks the form alone, not whether such a currency exists: " sgd " gives "SGD", and "XYZ" passes
// as well.
std::string validate_currency(std::string_view currency) {
    const auto trimmed = text::trim_white_space(currency);
    if (trimmed.empty()) return {};
    std::string code = ascii_upper(trimmed);
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        throw UserError("Currency must be a three-letter code such as SGD or USD.");
    return code;
}

// The name only has to be present; the code alone is returned. "Singapore" with "sg" gives "SG",
// both blank give an empty string, and one without the other throws with `label` in the message.
std::string validate_name_and_code(std::string_view label, std::string_view name, std::string_view code) {
    const auto trimmed_name = text::trim_white_space(name);
    const auto trimmed_code = text::trim_white_space(code);
    if (trimmed_name.empty() && trimmed_code.empty()) return {};
    if (!trimmed_name.empty() && trimmed_code.size() == 2 && is_ascii_letter(trimmed_code[0]) &&
        is_ascii_letter(trimmed_code[1]))
        return ascii_upper(trimmed_code);
    throw UserError(std::string(label) + " must include its full name and two-letter code.");
}

// Blank input clears a value in the way of its type: "" for text, date and single_select, null for
// number and boolean, an empty array for multi_select.
nlohmann::json normalize_custom_value(const records::ContactCustomField& field, const nlohmann::json& value) {
    const std::string text = value_text(value);
    const std::string& type = field.field_type;
    if (type == "text") return text;
    if (type == "date") {
        if (text.empty()) return "";
        const auto date = parse_date(text);
        if (!date || is_in_the_future(*date))
            throw UserError(field.label + " must be a valid date that is not in the future.");
        // Returned as typed apart from the trimming, so 2024-2-9 is not padded.
        return text;
    }
    if (type == "number") {
        if (text.empty()) return nullptr;
        const auto number = parse_decimal(text);
        if (!number) throw UserError(field.label + " must be a valid number.");
        if (!std::isfinite(*number)) throw UserError(field.label + " must be a finite number.");
        return *number;
    }
    if (type == "boolean") {
        if (value.is_boolean()) return value;
        // Numbers arrive here as their JSON text, so 1 and "Yes" both give true.
        const std::string lower = text::fold_ascii_lower(text);
        if (lower == "1" || lower == "yes" || lower == "true") return true;
        if (lower == "0" || lower == "no" || lower == "false") return false;
        if (lower.empty()) return nullptr;
        throw UserError(field.label + " must be Yes or No.");
    }
    if (type == "multi_select") return multi_select_value(field, value, text);
    if (type == "single_select") {
        if (text.empty()) return "";
        if (!is_option(field, text)) throw UserError(field.label + " must use one of its configured choices.");
        return text;
    }
    throw UserError(field.label + " uses an unsupported field type.");
}

nlohmann::json validate_custom_values(const nlohmann::json& values,
                                      const std::vector<records::ContactCustomField>& fields) {
    if (!values.is_object()) throw UserError("Custom personalization values must be an object.");
    nlohmann::json normalized = nlohmann::json::object();
    // Going by the definitions drops keys that have none without an error, and leaves out fields
    // the input does not mention. With a text field "city" alone, {"city":" Oslo ","old":1}
    // becomes {"city":"Oslo"}.
    for (const auto& field : fields) {
        const auto found = values.find(field.key);
        if (found != values.end()) normalized[field.key] = normalize_custom_value(field, *found);
    }
    return normalized;
}

} // namespace quill::contacts
