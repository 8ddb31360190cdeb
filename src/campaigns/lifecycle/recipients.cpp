#include "campaigns/lifecycle/recipients.h"

#include <array>
#include <initializer_list>

namespace quill::lifecycle {

namespace {

constexpr std::string_view kRecipientFilterSql =
    "(campaign.recipient_status_filter = 'all' OR c.status = campaign.recipient_status_filter) AND "
    "(campaign.recipient_consent_filter = 'all' "
    "OR (campaign.recipient_consent_filter = 'opt_in' AND c.consent IN ('opt_in', 'unknown')) "
    "OR (campaign.recipient_consent_filter = 'opt_out' AND c.consent = 'opt_out'))";

constexpr std::string_view kRecipientAddressSql =
    "c.archived_at IS NULL AND c.email <> '' AND c.verification_status NOT IN ('invalid', 'incomplete')";

// The contacts of the campaign's lists that pass its filters and have a usable address.
constexpr std::string_view kEligibleFrom =
    " FROM campaign_lists cl JOIN campaigns campaign ON campaign.id = cl.campaign_id "
    "JOIN list_contacts lc ON lc.list_id = cl.list_id JOIN contacts c ON c.id = lc.contact_id "
    "WHERE cl.campaign_id = ?1 AND ";

// The suppressions' address column is NOCASE, which folds ASCII letters as lower() does; comparing under that
// collation lets the look-up use the address index instead of scanning the table once per contact.
constexpr std::string_view kSuppressionMatch =
    "SELECT 1 FROM suppressions suppression WHERE suppression.email = c.email COLLATE NOCASE "
    "AND (suppression.scope = 'global' OR (suppression.scope = 'list' AND suppression.list_id IN "
    "(SELECT selected.list_id FROM campaign_lists selected WHERE selected.campaign_id = ?1)))";

std::string join(std::initializer_list<std::string_view> pieces) {
    std::string sql;
    for (const auto piece : pieces)
        sql += piece;
    return sql;
}

bool one_of(std::string_view value, const std::array<std::string_view, 3>& allowed) {
    for (const auto candidate : allowed)
        if (value == candidate) return true;
    return false;
}

} // namespace

std::string_view recipient_filter_sql() {
    return kRecipientFilterSql;
}

const std::string& ineligible_recipient_sql() {
    // List membership is not asked: a contact taken off a list after queueing keeps its place, and suppressions
    // are asked per delivery.
    static const std::string sql = join({"NOT ((", kRecipientFilterSql, ") AND ", kRecipientAddressSql, ")"});
    return sql;
}

std::optional<std::string> validate_recipient_filters(std::string_view consent_filter, std::string_view status_filter) {
    if (!one_of(consent_filter, {"all", "opt_in", "opt_out"}))
        return "Choose All, Opt-in (including Unknown), or Opt-out for consent.";
    if (!one_of(status_filter, {"all", "subscribed", "unsubscribed"}))
        return "Choose All, Subscribe, or Unsubscribe for contact status.";
    return std::nullopt;
}

std::int64_t count_campaign_recipients(storage::Connection& db, std::int64_t campaign_id) {
    auto query = db.prepare(join({"SELECT COUNT(DISTINCT c.id)", kEligibleFrom, kRecipientFilterSql, " AND ",
                                  kRecipientAddressSql, " AND NOT EXISTS (", kSuppressionMatch, ")"}));
    query.bind(1, campaign_id);
    query.step();
    return query.column<std::int64_t>(0);
}

std::int64_t queue_eligible_deliveries(storage::Connection& db, std::int64_t campaign_id) {
    // Contacts that share an address (trimmed, ASCII-folded) would receive the same message twice: the lowest id
    // stands for them all (SQLite takes the bare columns from the MIN row), and an address that already has a row
    // for this campaign through another contact is not queued again. That look-up starts from the address index
    // of contacts; starting from the campaign's rows would read them all once per candidate.
    const std::string sql =
        join({"WITH eligible AS (SELECT DISTINCT c.id AS contact_id, lower(trim(c.email)) AS address, "
              "CASE WHEN EXISTS(",
              kSuppressionMatch, ") THEN 'suppressed' ELSE 'pending' END AS status", kEligibleFrom, kRecipientFilterSql,
              " AND ", kRecipientAddressSql,
              "), chosen AS (SELECT MIN(contact_id) AS contact_id, address, status FROM eligible GROUP BY address) "
              "INSERT OR IGNORE INTO deliveries (campaign_id, contact_id, status) "
              "SELECT ?1, chosen.contact_id, chosen.status FROM chosen WHERE NOT EXISTS (SELECT 1 FROM contacts other "
              "WHERE lower(trim(other.email)) = chosen.address AND other.id <> chosen.contact_id AND EXISTS "
              "(SELECT 1 FROM deliveries queued WHERE queued.campaign_id = ?1 AND queued.contact_id = other.id))"});
    auto insert = db.prepare(sql);
    insert.bind(1, campaign_id);
    insert.run();
    return db.changes();
}

} // namespace quill::lifecycle
