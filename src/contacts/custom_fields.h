// Custom contact field definitions ("Variables" on screen).
#pragma once

#include <vector>

#include "core/app_state.h"
#include "records/contacts_results.h"

namespace quill::contacts {

// Active definitions by label, then (when asked) the archived ones by label. Throws commands::UserError.
std::vector<records::ContactCustomField> list_contact_custom_fields(const core::AppState& state, bool include_archived);

} // namespace quill::contacts
