// Rules shared by the account commands and the credential tester.
#pragma once

#include <string>
#include <string_view>

namespace quill::accounts {

// The stored form of a typed Reply-To address: trimmed and lower-cased, '' when none was typed. Throws
// commands::UserError("Enter a valid Reply-To email address.") for text that is no address.
std::string validate_reply_to(std::string_view typed);

// The sentence shown when a verification or test mail failed: "Verification email was not sent. ", the failure
// text, and advice picked by the words in it (login, time-out, TLS, connection, else general).
std::string smtp_error_hint(std::string_view failure, std::string_view provider);

} // namespace quill::accounts
