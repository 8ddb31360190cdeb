// The field rules that saving, importing and analysing contacts share. Each rule gives back the value to store or
// throws commands::UserError with the one sentence the caller answers (an import records it against the row).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/contacts_results.h"

namespace quill::contacts {

// "+" and the 8 to 15 digits of a phone written with spaces, parentheses or hyphens; the empty text when blank.
std::string validate_phone_number(std::string_view phone);

// The ASCII digits 0-9 of `text` in order; every other character is dropped.
std::string phone_digits(std::string_view text);

// "unknown", "opt_in" or "opt_out"; Opt-in and OPT_IN are accepted.
std::string parse_consent(std::string_view consent);

// A blank text or an existing "YYYY-MM-DD" date no later than today (UTC); the caller stores its own text.
void validate_birthday(std::string_view birthday);

// A blank text, or three letters given back in upper case.
std::string validate_currency(std::string_view currency);

// The two-letter code in upper case when the name is given with it; the empty code when both are blank.
// `label` is "Country" or "Language" and begins the sentence of a failure.
std::string validate_name_and_code(std::string_view label, std::string_view name, std::string_view code);

// The value to store for one field, in the form its type gives it; failures begin with the field's label.
nlohmann::json normalize_custom_value(const records::ContactCustomField& field, const nlohmann::json& value);

// The values of the given fields, normalised; keys that match no field (exactly, case included) are dropped.
nlohmann::json validate_custom_values(const nlohmann::json& values,
                                      const std::vector<records::ContactCustomField>& fields);

} // namespace quill::contacts
