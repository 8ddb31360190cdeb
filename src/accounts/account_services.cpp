/*
 * Each call builds a fresh SMTP transport and pairs it with the system clock.
 */
#include "accounts/account_services.h"

#include "mail/mailer.h"

namespace quill::accounts {

AccountServices default_account_services() {
    return {std::make_shared<mail::SmtpTransport>(), [] { return std::chrono::system_clock::now(); }};
}

} // namespace quill::accounts
