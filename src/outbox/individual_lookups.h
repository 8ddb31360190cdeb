// What a one-off message reads before it is built: the sending account, the recipient's contact, the chosen
// signature, and the clean Cc and Bcc lists. Each lookup opens its own connection for one statement; every failure
// is a commands::UserError sentence (a connection that cannot be opened gives the database's own sentence).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "campaigns/content_library.h"
#include "records/accounts_results.h"
#include "records/contacts_results.h"

namespace quill::outbox {

// The account by id, as accounts read it.
records::SmtpAccount read_sending_account(const std::filesystem::path& database_path, std::int64_t account_id);

// The most recently updated contact with this address (already trimmed and lower-cased) that is neither deleted
// nor archived; without one, a contact made up from the address and `recipient_name` for this one send.
records::Contact find_contact_by_email(const std::filesystem::path& database_path, const std::string& address,
                                       std::string_view recipient_name);

// The contact a recipient without a stored contact is personalised with.
records::Contact made_up_contact(const std::string& address, std::string_view recipient_name);

// What the chosen signature adds to each body; both empty without a signature.
campaigns::SignatureAdditions load_signature_html(const std::filesystem::path& database_path,
                                                  std::optional<std::int64_t> signature_id);

// The addresses of one Cc or Bcc field in entry order: each entry split at ";" and ",", each piece trimmed and
// lower-cased; empty pieces and addresses already in `taken` are dropped, the others are added to it. `label`
// ("Cc" or "Bcc") names the field in the sentence for a piece that is not an address.
std::vector<std::string> validate_email_field(const std::vector<std::string>& entries, std::string_view label,
                                              std::set<std::string>& taken);

} // namespace quill::outbox
