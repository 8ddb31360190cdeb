// Custom contact field definitions ("Variables" on screen): the key rule, and saving, listing, archiving and
// deleting definitions. The values live in each contact's custom_fields object under the definition's key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"
#include "storage/sqlite.h"

namespace quill::contacts {

// A letter, then letters, digits or "_", all ASCII; throws commands::UserError otherwise.
void validate_field_key(std::string_view key);

// Choices trimmed, blanks dropped, sorted by their bytes, each kept once.
std::vector<std::string> normalize_field_options(const std::vector<std::string>& options);

// Active definitions by label, then (when asked) the archived ones by label. Throws commands::UserError.
std::vector<records::ContactCustomField> list_contact_custom_fields(const core::AppState& state, bool include_archived);
std::vector<records::ContactCustomField> list_contact_custom_fields(storage::Connection& db, bool include_archived);

// Adds a definition (no id) or changes the label, type and choices of one; its key never changes. Answers the
// definition as stored. Throws commands::UserError.
records::ContactCustomField save_contact_custom_field(const core::AppState& state,
                                                      const records::SaveContactCustomFieldInput& input);

// Archives (values stay on the contacts) or restores a definition. Throws commands::UserError.
void set_contact_custom_field_archived(const core::AppState& state, std::int64_t field_id, bool archived);

// Removes a definition and its value from every contact, in one transaction. Throws commands::UserError.
void delete_contact_custom_field(const core::AppState& state, std::int64_t field_id);

} // namespace quill::contacts
