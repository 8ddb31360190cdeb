// Changing many contacts at once: the same values for all, deleting, archiving and restoring. Each call runs in one
// transaction, stops the queued mail of contacts it makes unfit to receive it, and counts a repeated id once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/app_state.h"
#include "records/contacts_args.h"

namespace quill::contacts {

// Answers the number of contact rows updated. Throws commands::UserError.
std::uint64_t bulk_update_contacts(const core::AppState& state, const records::BulkUpdateContactsInput& input);

// Marks the contacts deleted and takes them out of every list; answers how many were newly deleted.
std::uint64_t delete_contacts(const core::AppState& state, const std::vector<std::int64_t>& contact_ids);

// Archives or restores live contacts; answers how many changed state.
std::uint64_t set_contacts_archived(const core::AppState& state, const records::SetContactsArchivedInput& input);

// The ids in their first order, each once.
std::vector<std::int64_t> distinct_ids(const std::vector<std::int64_t>& ids);

} // namespace quill::contacts
