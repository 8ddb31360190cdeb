// The suppression list: addresses that no campaign, or no campaign of one list, may mail.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/json_writer.h"
#include "core/app_state.h"
#include "records/contacts_results.h"
#include "records/lists_args.h"

namespace quill::contacts {

// Every suppression, newest first. Throws commands::UserError.
std::vector<records::Suppression> list_suppressions(const core::AppState& state);
// The same list as the reply's JSON text, written as the rows are read.
commands::JsonText list_suppressions_json(const core::AppState& state);

// Suppresses one address (the address proper, lower-cased) globally or for one list; adding it again replaces its
// reason only. Throws commands::UserError.
records::Suppression add_suppression(const core::AppState& state, const records::SuppressionInput& input);

// Adds each distinct address in order; the first failure ends the call and keeps the ones added before it.
std::vector<records::Suppression> bulk_add_suppressions(const core::AppState& state,
                                                        const records::BulkSuppressionInput& input);

// Removes one suppression; an id that names none is no failure. Throws commands::UserError.
void delete_suppression(const core::AppState& state, std::int64_t suppression_id);

} // namespace quill::contacts
