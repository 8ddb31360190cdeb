// The SMTP credential tester: one real message through settings that are never stored.
#pragma once

#include "mail/transport.h"
#include "records/accounts_args.h"
#include "records/accounts_results.h"

namespace quill::accounts {

// Sends the verification message with the text "SMTP-TEST" for a code. Answers success only; every failure is a
// sentence. Blocks on SMTP: run on the task pool. Writes nothing anywhere.
records::SmtpTestResult test_smtp_credentials(const records::TestSmtpCredentialsInput& input,
                                              mail::Transport& transport);

} // namespace quill::accounts
