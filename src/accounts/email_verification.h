// The program's one address check: syntax, then whether the domain publishes a mail exchanger. It never
// contacts the mail servers themselves and never fails: every problem is a verdict.
#pragma once

#include <string_view>

#include "mail/address_syntax.h"
#include "records/accounts_results.h"

namespace quill::accounts {

// "valid", "invalid" or "risky" with its detail sentence. Blocks on one DNS lookup: run it on the task pool.
// `form` is mail::AddressForm::display_form_accepted only for the address checker of the verification tools.
records::EmailCheckResult verify_email_address(std::string_view address, mail::AddressForm form);

} // namespace quill::accounts
