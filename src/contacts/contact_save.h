// Saving one contact field by field, as the contact dialog submits it.
#pragma once

#include <functional>
#include <string_view>

#include "core/app_state.h"
#include "records/accounts_results.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"
#include "storage/sqlite.h"

namespace quill::contacts {

// The address check used when "Verify before import" is on (a DNS lookup; blocks).
using AddressVerifier = std::function<records::EmailCheckResult(std::string_view address)>;

// Whether a list with this id exists. Throws storage::SqliteError.
bool email_list_exists(storage::Connection& db, std::int64_t list_id);

// Adds the contact (no id) or rewrites it, adds it to the input's list, and answers it as stored. Blocks on the address
// check when verification is on: run it on the task pool. Throws commands::UserError.
records::Contact save_contact(const core::AppState& state, const records::SaveContactInput& input,
                              const AddressVerifier& verify);
records::Contact save_contact(const core::AppState& state, const records::SaveContactInput& input);

} // namespace quill::contacts
