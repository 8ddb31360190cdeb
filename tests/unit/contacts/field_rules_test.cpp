// The field rules shared by saving and importing contacts: each gives the value to store or one sentence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "contacts/field_rules.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// The rule's answer, or its sentence prefixed by "error: ".
std::string outcome(const std::function<std::string()>& rule) {
    // Turns a refusal into text so that one table column can hold both answers and sentences. Only
    // UserError is caught; an exception of another type escapes and fails the test.
    try {
        return rule();
    } catch (const commands::UserError& e) {
        return "error: " + e.sentence();
    }
}

// Counts in UTC, since the system clock is floored to whole days without a time zone. Going
// through a day count lets month and year ends carry over: one day after 2024-02-28 is 2024-02-29.
// The zero padding gives the YYYY-MM-DD form that the birthday and date rules read.
std::string day_from_today(int days) {
    const auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) + std::chrono::days(days);
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

TEST(FieldRules, PhoneKeepsThePlusAndTheDigits) {
    const std::string code = "error: Phone numbers must include a country code and start with +.";
    const std::string format = "error: Enter a valid phone number in E.164 format.";
    const std::string digits = "error: Enter a valid E.164 phone number with 8 to 15 digits.";
    // The sentences separate three steps: a missing plus, then a character that is not allowed,
    // then the digit count. Spaces, hyphens and parentheses are dropped, so "+1 (415) 555-0100"
    // becomes "+14155550100", but a dot, an inner tab or a second plus is refused. Seven and
    // sixteen digits fall just outside the range, and "+0123456789" fails despite its ten digits
    // because it starts with zero. Blank input is a valid empty answer.
    const struct {
        const char* phone;
        std::string expected;
    } cases[] = {
        {"  +65 9123-4567 ", "+6591234567"},
        {"+1 (415) 555-0100", "+14155550100"},
        {"", ""},
        {" \t ", ""},
        {"6591234567", code},
        {"+65.9123.4567", format},
        {"++6591234567", format},
        {"+65\t91234567", format},
        {"+65 9123 456x", format},
        {"+６591234567", format}, // a full-width digit is not ASCII
        {"+", digits},
        {"+1234567", digits},
        {"+1234567890123456", digits},
        {"+0123456789", digits},
        {"+12345678", "+12345678"},
        {"+123456789012345", "+123456789012345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return validate_phone_number(c.phone); }), c.expected) << c.phone;
    // Unlike validation, this refuses nothing: it picks out the ASCII digits and skips the rest,
    // so the full-width five and the letter vanish and 6, 1, 2, 3 remain.
    EXPECT_EQ(phone_digits("+6５(1)-2a3"), "6123");
}

// The word is trimmed and lower-cased and its hyphen becomes an underscore, so " opt-out " gives
// "opt_out". A space is not taken for a hyphen, and an empty consent is refused, whereas an empty
// phone number or birthday passes.
TEST(FieldRules, ConsentAcceptsItsThreeWordsInAnyCaseWithHyphens) {
    const std::string refused = "error: Consent must be Unknown, Opt-in, or Opt-out.";
    const struct {
        const char* consent;
        std::string expected;
    } cases[] = {
        {"Unknown", "unknown"}, {"Opt-in", "opt_in"}, {"OPT_IN", "opt_in"}, {" opt-out ", "opt_out"},
        {"", refused},          {"Opt in", refused},  {"optin", refused},   {"yes", refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return parse_consent(c.consent); }), c.expected) << c.consent;
}

// A day missing from the calendar, such as 29 February 2023, gets the same sentence as a wrong
// layout. Month and day may have one digit. The limit is tested from both sides: today passes,
// tomorrow does not.
TEST(FieldRules, BirthdayMustBeAnExistingDateNotInTheFuture) {
    const std::string format = "error: Birthday must use YYYY-MM-DD format.";
    const struct {
        std::string birthday;
        std::string expected;
    } cases[] = {
        {"2024-02-29", "ok"},
        {" 1990-1-5 ", "ok"},
        {"", "ok"},
        {day_from_today(0), "ok"},
        {"2023-02-29", format},
        {"29/02/2024", format},
        {"2024-13-01", format},
        {"2024-02-01x", format},
        {day_from_today(1), "error: Birthday cannot be in the future."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] {
                      // Only acceptance matters here, so a fixed word stands for a call that did
                      // not throw.
                      validate_birthday(c.birthday);
                      return std::string("ok");
                  }),
                  c.expected)
            << c.birthday;
}

TEST(FieldRules, CurrencyCountryAndLanguageCodes) {
    const std::string currency = "error: Currency must be a three-letter code such as SGD or USD.";
    EXPECT_EQ(outcome([] { return validate_currency(" sgd "); }), "SGD");
    EXPECT_EQ(outcome([] { return validate_currency(""); }), "");
    // Too short, too long, a digit, and a letter outside ASCII.
    for (const char* bad : {"SG", "SGDX", "S1D", "ÉUR"})
        EXPECT_EQ(outcome([&] { return validate_currency(bad); }), currency) << bad;

    const std::string country = "error: Country must include its full name and two-letter code.";
    // Name and code go together: both blank gives an empty answer, one without the other is
    // refused. Only the upper-cased code is returned, and the first argument just names the field
    // in the sentence.
    EXPECT_EQ(outcome([] { return validate_name_and_code("Country", "Singapore", " sg "); }), "SG");
    EXPECT_EQ(outcome([] { return validate_name_and_code("Language", "English", "en"); }), "EN");
    EXPECT_EQ(outcome([] { return validate_name_and_code("Country", " ", " "); }), "");
    EXPECT_EQ(outcome([] { return validate_name_and_code("Country", "Singapore", ""); }), country);
    EXPECT_EQ(outcome([] { return validate_name_and_code("Country", "", "SG"); }), country);
    EXPECT_EQ(outcome([] { return validate_name_and_code("Country", "Singapore", "SGP"); }), country);
    EXPECT_EQ(outcome([] { return validate_name_and_code("Language", "English", "e1"); }),
              "error: Language must include its full name and two-letter code.");
}

// Label and key are fixed, which is why the expected sentences begin with "Tier"; a test that
// needs a second field must change both.
records::ContactCustomField field_of(const char* type, std::vector<std::string> options = {}) {
    records::ContactCustomField field;
    field.label = "Tier";
    field.key = "tier";
    field.field_type = type;
    field.options = std::move(options);
    return field;
}

// Empty input depends on the type: null for number and boolean, an empty string for text, date and
// single choice, an empty array for multiple choice. A number that reads as infinite, NaN or too
// large for a double, like "1e400", gets the finite sentence, while "0x10" is no number at all.
// "A| B || " is split at the bars, trimmed and stripped of blanks to A and B. In an array the 7 is
// dropped but the repeated "A" stays.
TEST(FieldRules, CustomValuesTakeTheFormOfTheirFieldType) {
    const struct {
        const char* type;
        json value;
        std::string expected; // the stored JSON, or the error
    } cases[] = {
        {"text", 5, R"("5")"},
        {"text", "  Gold ", R"("Gold")"},
        {"text", nullptr, R"("")"},
        {"number", "1,000", "error: Tier must be a valid number."},
        {"number", "0x10", "error: Tier must be a valid number."},
        {"number", "inf", "error: Tier must be a finite number."},
        {"number", "NaN", "error: Tier must be a finite number."},
        {"number", "1e400", "error: Tier must be a finite number."},
        {"number", "", "null"},
        {"number", 3, "3.0"},
        {"number", "1e3", "1000.0"},
        {"number", " -2.5 ", "-2.5"},
        {"number", "+.5", "0.5"},
        {"boolean", "YES", "true"},
        {"boolean", false, "false"},
        {"boolean", 0, "false"},
        {"boolean", "n", "error: Tier must be Yes or No."},
        {"boolean", "", "null"},
        {"date", "2024-02-29", R"("2024-02-29")"},
        {"date", "", R"("")"},
        {"date", "2023-02-29", "error: Tier must be a valid date that is not in the future."},
        {"date", day_from_today(1), "error: Tier must be a valid date that is not in the future."},
        {"multi_select", "A| B || ", R"(["A","B"])"},
        {"multi_select", json::array({"A", 7, " ", "A"}), R"(["A","A"])"},
        {"multi_select", "a", "error: Tier contains an unsupported choice."},
        {"multi_select", "", "[]"},
        {"single_select", "", R"("")"},
        {"single_select", " B ", R"("B")"},
        {"single_select", "b", "error: Tier must use one of its configured choices."},
        {"Text", "x", "error: Tier uses an unsupported field type."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] {
                      // Comparing the dumped JSON keeps types apart: the text "5" differs from the
                      // number 5, and 3.0 from 3.
                      return normalize_custom_value(field_of(c.type, {"A", "B"}), c.value).dump();
                  }),
                  c.expected)
            << c.type << " " << c.value.dump();
}

TEST(FieldRules, CustomValuesObjectKeepsTheGivenFieldsByExactKey) {
    const std::vector<records::ContactCustomField> fields = {field_of("number"), field_of("boolean")};
    // Both fields from field_of share the key "tier", so the boolean one is copied and renamed to
    // give two distinct fields.
    auto plan = fields[1];
    plan.key = "plan";
    plan.label = "Plan";
    const std::vector<records::ContactCustomField> two = {fields[0], plan};
    EXPECT_EQ(outcome([&] { return validate_custom_values(json::array(), two).dump(); }),
              "error: Custom personalization values must be an object.");
    // A key in other case matches no field and is left out without an error.
    EXPECT_EQ(outcome([&] { return validate_custom_values(json{{"Tier", 1}}, two).dump(); }), "{}");
    EXPECT_EQ(outcome([&] {
                  // Each value is normalised by its own field's type, so "2" becomes 2.0 and "yes"
                  // becomes true, and the unknown "x" is dropped.
                  return validate_custom_values(json{{"tier", "2"}, {"plan", "yes"}, {"x", 1}}, two).dump();
              }),
              R"({"plan":true,"tier":2.0})");
    // The first failing field ends the whole step.
    EXPECT_EQ(outcome([&] {
                  // Both values are bad, and the sentence is about Tier, the first field in the
                  // list. The JSON object itself holds "plan" first, so the check follows the
                  // order of the definitions and not that of the input.
                  return validate_custom_values(json{{"tier", "x"}, {"plan", "maybe"}}, two).dump();
              }),
              "error: Tier must be a valid number.");
}

} // namespace
} // namespace quill::contacts
