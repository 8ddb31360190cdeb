// Email lists as the contacts page and the campaign editor read them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"
#include "records/lists_args.h"

namespace quill::contacts {

// Every list, newest first, with its member count and the count of members a campaign could mail.
// Throws commands::UserError.
std::vector<records::EmailList> list_email_lists(const core::AppState& state);

// Adds a list; its answer carries the creation time in RFC 3339 form. Throws commands::UserError.
records::EmailList create_email_list(const core::AppState& state, const records::CreateEmailListInput& input);

// Makes the destination the only list of each live contact given; answers how many were moved. Throws
// commands::UserError.
std::uint64_t move_contacts_to_list(const core::AppState& state, const records::MoveContactsToListInput& input);

} // namespace quill::contacts
