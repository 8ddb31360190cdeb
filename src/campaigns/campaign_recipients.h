// Which contacts a campaign is sent to, written once as SQL so that the count before review, the queue written at
// start, the scheduler's re-queue and the sending loop's re-check all apply the same conditions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::campaigns {

// The consent and status filters of the campaign row `campaign` applied to the contact `c`. Fixed text only: it
// never carries outside values, so callers may join it into their statements. Kept in the header because the
// sending loop re-checks queued contacts with it, and delivery sits below campaigns.
inline constexpr std::string_view kRecipientFilterSql =
    "(campaign.recipient_status_filter = 'all' OR c.status = campaign.recipient_status_filter) AND "
    "(campaign.recipient_consent_filter = 'all' "
    "OR (campaign.recipient_consent_filter = 'opt_in' AND c.consent IN ('opt_in', 'unknown')) "
    "OR (campaign.recipient_consent_filter = 'opt_out' AND c.consent = 'opt_out'))";

// The contact `c` has an address that may be sent to: not archived, not empty, not found invalid or incomplete.
inline constexpr std::string_view kRecipientAddressSql =
    "c.archived_at IS NULL AND c.email <> '' AND c.verification_status NOT IN ('invalid', 'incomplete')";

std::string_view recipient_filter_sql();

// None when both filter texts are valid (exact, case-sensitive); else the sentence to show, consent checked first.
std::optional<std::string> validate_recipient_filters(std::string_view consent_filter, std::string_view status_filter);

// Eligible, non-suppressed contacts of the campaign, distinct by contact id. Throws storage::SqliteError.
std::int64_t count_campaign_recipients(storage::Connection& db, std::int64_t campaign_id);

// Adds the campaign's missing delivery rows ('suppressed' or 'pending') and answers how many were inserted. One
// address is queued once per campaign: among eligible contacts sharing a trimmed, ASCII-folded address only the
// lowest id is queued, and none when another contact with that address already has a row. Rows already present
// are never touched. Throws storage::SqliteError.
std::int64_t queue_eligible_deliveries(storage::Connection& db, std::int64_t campaign_id);

} // namespace quill::campaigns
