// Fuzz target for the address syntax rule: normalising and checking any text, in both forms. An address fit to
// store is fit to show in the display form too, and the stored form never changes when normalised again.
#include "fuzz_support.h"
#include "mail/address_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::mail;
    const std::string_view text = quill::fuzz::as_text(data, size);
    const std::string normalised = normalize_email_address(text);
    const bool stored = has_valid_address_syntax(normalised, AddressForm::address_only);
    const bool shown = has_valid_address_syntax(normalised, AddressForm::display_form_accepted);
    (void)has_valid_address_syntax(text, AddressForm::address_only);
    if (stored) {
        quill::fuzz::require(shown, "an address fit to store is refused in the display form");
        quill::fuzz::require(normalize_email_address(normalised) == normalised, "a stored address normalises again");
    }
    return 0;
}
