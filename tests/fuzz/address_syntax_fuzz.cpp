// Fuzz target for the address syntax rule: normalising and checking any text, in both forms. The stored form
// never changes when normalised again. (The display form reads the text after the last " <" as the address, so
// a quoted local part holding " <" passes the stored form's check and not that one: the rule as given.)
#include "fuzz_support.h"
#include "mail/address_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::mail;
    const std::string_view text = quill::fuzz::as_text(data, size);
    const std::string normalised = normalize_email_address(text);
    (void)has_valid_address_syntax(normalised, AddressForm::display_form_accepted);
    (void)has_valid_address_syntax(text, AddressForm::address_only);
    if (has_valid_address_syntax(normalised, AddressForm::address_only))
        quill::fuzz::require(normalize_email_address(normalised) == normalised, "a stored address normalises again");
    return 0;
}
