// Email lists as the contacts page and the campaign editor read them.
#pragma once

#include <vector>

#include "core/app_state.h"
#include "records/contacts_results.h"

namespace quill::contacts {

// Every list, newest first, with its member count and the count of members a campaign could mail.
// Throws commands::UserError.
std::vector<records::EmailList> list_email_lists(const core::AppState& state);

} // namespace quill::contacts
