// The read side of the contact table: a filtered, newest-first page of contacts, the count of active contacts, and
// one contact by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"
#include "storage/row.h"

namespace quill::contacts {

// The thirty columns of a Contact in record order, each with the table alias `c` ("FROM contacts c"). Every
// reader of Contact selects this list; map_contact_row reads its columns by name.
extern const std::string_view kContactColumns;

// Reads the current row of a statement that selected kContactColumns; a NULL or a value of the wrong storage type
// in any column fails with SqliteError.
records::Contact map_contact_row(const storage::Row& row);

// The page of contacts that the query selects, newest first; deleted contacts never. Throws commands::UserError.
std::vector<records::Contact> list_contacts(const core::AppState& state, const records::ContactQuery& query);

// Contacts neither deleted nor archived, whatever their lists or address. Throws commands::UserError.
std::int64_t count_contacts(const core::AppState& state);

// The contact with this id whatever its status or archive state. Throws commands::UserError.
records::Contact read_contact(const core::AppState& state, std::int64_t contact_id);

// The most recently updated contact with this address (already trimmed and lower-cased) that is neither deleted
// nor archived. Throws storage::SqliteError.
std::optional<records::Contact> find_live_contact_by_address(storage::Connection& db, std::string_view address);

} // namespace quill::contacts
