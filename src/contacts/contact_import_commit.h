// Importing a reviewed contact file: the file is read and judged again, the custom fields it needs are prepared,
// every row is cleaned by the field rules and (when the setting asks) its address verified, then the rows are saved
// in batches, one transaction each, a savepoint per row. Work committed before a storage failure stays.
#pragma once

#include "contacts/contact_save.h"
#include "core/app_state.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"

namespace quill::contacts {

// Blocks on DNS when verification is on (one lookup per distinct domain of the file, `verify` called on one address
// of each): run it on the task pool. Throws commands::UserError.
records::ImportResult import_contacts(const core::AppState& state, const records::ImportContactsInput& input,
                                      const AddressVerifier& verify);
records::ImportResult import_contacts(const core::AppState& state, const records::ImportContactsInput& input);

} // namespace quill::contacts
