// The sending loop's view of the recipient rule: the campaign's next due delivery, read with whether its contact
// still qualifies, and the settling of one that no longer does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/contacts_results.h"
#include "storage/sqlite.h"

namespace quill::lifecycle {

struct DueDelivery {
    std::int64_t delivery_id = 0;
    std::int64_t attempt_count = 0;
    records::Contact contact;
    // The contact is archived, has no usable address or falls outside the campaign's consent and status filters.
    bool ineligible = false;
};

// The lowest id among the campaign's first pending delivery and its retrying ones due at `now` (a UTC time
// text); none when nothing is due. Throws storage::SqliteError.
std::optional<DueDelivery> read_next_due_delivery(storage::Connection& db, std::int64_t campaign_id,
                                                  std::string_view now);

// Turns the pending or retrying delivery 'suppressed' with `response`, only while its contact is still
// ineligible, so a contact made eligible again since the read keeps its delivery. Throws storage::SqliteError.
void suppress_ineligible_delivery(storage::Connection& db, std::int64_t campaign_id, std::int64_t delivery_id,
                                  std::string_view response, std::string_view now);

// Whether any delivery is still to be sent or retried: pending, sending or retrying. Throws storage::SqliteError.
bool has_unfinished_deliveries(storage::Connection& db, std::int64_t campaign_id);

} // namespace quill::lifecycle
