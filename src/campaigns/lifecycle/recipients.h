// Which contacts a campaign is sent to, written once as SQL so that the count before review, the queue written at
// start, the scheduler's re-queue and the sending loop's re-check (due_deliveries.h) all apply the same conditions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::lifecycle {

// The consent and status filters of the campaign row `campaign` applied to the contact `c`. Fixed text only: it
// never carries outside values, so the benchmarks may join it into their statements.
std::string_view recipient_filter_sql();

// The contact `c` no longer qualifies for the campaign row `campaign`: outside its filters, or without an address
// that may be sent to (archived, empty, found invalid or incomplete). Fixed text, as above.
const std::string& ineligible_recipient_sql();

// None when both filter texts are valid (exact, case-sensitive); else the sentence to show, consent checked first.
std::optional<std::string> validate_recipient_filters(std::string_view consent_filter, std::string_view status_filter);

// Eligible, non-suppressed contacts of the campaign, distinct by contact id. Throws storage::SqliteError.
std::int64_t count_campaign_recipients(storage::Connection& db, std::int64_t campaign_id);

// Adds the campaign's missing delivery rows ('suppressed' or 'pending') and answers how many were inserted. One
// address is queued once per campaign: among eligible contacts sharing a trimmed, ASCII-folded address only the
// lowest id is queued, and none when another contact with that address already has a row. Rows already present
// are never touched. Throws storage::SqliteError.
std::int64_t queue_eligible_deliveries(storage::Connection& db, std::int64_t campaign_id);

} // namespace quill::lifecycle
