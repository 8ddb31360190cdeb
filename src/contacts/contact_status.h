// Changes of a contact's subscription status that come from outside the contact editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::contacts {

// Every contact with this address (trimmed, ASCII lower-cased) that is neither deleted nor already unsubscribed
// becomes 'unsubscribed'; answers how many changed. Throws storage::SqliteError.
std::int64_t unsubscribe_address(storage::Connection& db, std::string_view normalised_address);

} // namespace quill::contacts
