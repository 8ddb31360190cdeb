// The suppression list: addresses that no campaign, or no campaign of one list, may mail.
#pragma once

#include <vector>

#include "core/app_state.h"
#include "records/contacts_results.h"

namespace quill::contacts {

// Every suppression, newest first. Throws commands::UserError.
std::vector<records::Suppression> list_suppressions(const core::AppState& state);

} // namespace quill::contacts
