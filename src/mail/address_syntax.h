// The address syntax rule that every part of the program applies to e-mail addresses.
#pragma once

#include <string>
#include <string_view>

namespace quill::mail {

// What kind of text the check accepts.
enum class AddressForm {
    // The address checker of the verification tools only: a display form "Name <addr>" is accepted and its
    // display name ignored. Nothing checked this way is stored or sent to.
    display_form_accepted,
    // Every address that is stored or sent to (sender, reply-to, recipient, suppression, contact): the address
    // proper only, and no character below U+0020 nor U+007F anywhere in it.
    address_only,
};

// Trims Unicode white space and lower-cases the whole text (full Unicode lower-casing): the stored form.
std::string normalize_email_address(std::string_view address);

// Whether an already normalised address passes the syntax rule in the given form. Lengths are UTF-8 bytes:
// local part 1-64 (dot-atoms or a quoted string), domain 1-254 (labels of 1-63 or a bracketed literal).
bool has_valid_address_syntax(std::string_view normalised, AddressForm form);

// Normalises, then checks.
bool is_valid_email_address(std::string_view address, AddressForm form);

} // namespace quill::mail
