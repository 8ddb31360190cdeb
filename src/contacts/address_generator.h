// Synthetic addresses at a domain the user names, for testing, and turning a generated set into contacts.
#pragma once

#include <cstdint>
#include <vector>

#include "contacts/contact_save.h"
#include "core/app_state.h"
#include "records/contacts_results.h"
#include "records/lists_args.h"

namespace quill::contacts {

// `count` distinct addresses of the eight name patterns, each marked with the outcome of one probe check of the
// domain (when asked; it blocks on a DNS lookup). Nothing is stored. Throws commands::UserError.
std::vector<records::EmailVerification> generate_random_emails(const records::GenerateRandomEmailsInput& input,
                                                               const AddressVerifier& verify);
std::vector<records::EmailVerification> generate_random_emails(const records::GenerateRandomEmailsInput& input);

// Adds the addresses to the list, making a contact of each one no live contact holds; an existing contact is left
// as it is, its consent source included. Answers the memberships added. Throws commands::UserError.
std::uint64_t move_generated_emails_to_list(const core::AppState& state,
                                            const records::MoveGeneratedEmailsInput& input);

} // namespace quill::contacts
