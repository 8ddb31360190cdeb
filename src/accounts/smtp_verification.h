// Proving a sending account by code: the settings are saved unverified with the SHA-256 of a six-digit code that
// expires in 10 minutes, the code is mailed through the account itself, and typing it back marks the account
// verified. A code allows kMaxWrongCodes wrong tries; then only a new code can verify the account.
#pragma once

#include "accounts/account_services.h"
#include "core/app_state.h"
#include "records/accounts_args.h"
#include "records/accounts_results.h"

namespace quill::accounts {

inline constexpr int kMaxWrongCodes = 5;

// Creates the account (no id) or changes it, then mails the code. Blocks on DNS and SMTP: run on the task pool.
records::SmtpVerificationStarted begin_smtp_verification(const core::AppState& state,
                                                         const records::BeginSmtpVerificationInput& input,
                                                         const AccountServices& services);

records::SmtpAccount confirm_smtp_verification(const core::AppState& state,
                                               const records::ConfirmSmtpVerificationInput& input,
                                               const AccountServices& services);

} // namespace quill::accounts
