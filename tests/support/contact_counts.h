// The counts kept beside the contacts (contact_counts, email_list_counts) beside the counts they stand for, counted
// over the rows as the pages define them: a test compares each pair after every change it makes.
#pragma once

namespace quill::testing {

constexpr const char* kCountedContacts =
    "SELECT (SELECT count(*) FROM contacts WHERE status <> 'deleted' AND archived_at IS NULL), "
    "(SELECT count(*) FROM contacts WHERE status = 'subscribed' AND archived_at IS NULL AND consent <> 'opt_out' "
    "AND email <> '' AND verification_status NOT IN ('invalid', 'incomplete'))";
constexpr const char* kKeptContacts = "SELECT live_contacts, active_contacts FROM contact_counts";
constexpr const char* kCountedLists =
    "SELECT l.id, COUNT(lc.contact_id), COALESCE(SUM(CASE WHEN c.status = 'subscribed' AND c.archived_at IS NULL "
    "AND c.consent <> 'opt_out' AND c.email <> '' AND c.verification_status NOT IN ('invalid', 'incomplete') THEN 1 "
    "ELSE 0 END), 0) FROM email_lists l LEFT JOIN list_contacts lc ON lc.list_id = l.id "
    "LEFT JOIN contacts c ON c.id = lc.contact_id GROUP BY l.id ORDER BY l.id";
constexpr const char* kKeptLists =
    "SELECT l.id, n.contact_count, n.active_count FROM email_lists l JOIN email_list_counts n ON n.list_id = l.id "
    "ORDER BY l.id";

} // namespace quill::testing
