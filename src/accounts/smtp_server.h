// A sending account as the mail library sends through it.
#pragma once

#include <string>

#include "mail/models.h"
#include "records/accounts_results.h"

namespace quill::accounts {

// The account's connection and sender fields, as stored (the mail library judges port and security at send time),
// with the password the caller read from the credential store: the account record never holds it.
mail::SmtpServer smtp_server(const records::SmtpAccount& account, std::string password);

} // namespace quill::accounts
