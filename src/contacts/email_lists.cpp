#include "contacts/email_lists.h"

#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

// A member counts as mailable under the same rule as campaign queueing and the dashboard: subscribed, not archived,
// not opted out, with an address whose verification did not rule it out. Suppressions are not consulted.
constexpr std::string_view kListsWithCounts =
    "SELECT l.id, l.name, l.purpose, COUNT(lc.contact_id) AS contact_count, "
    "COALESCE(SUM(CASE WHEN c.status = 'subscribed' AND c.archived_at IS NULL AND c.consent <> 'opt_out' "
    "AND c.email <> '' AND c.verification_status NOT IN ('invalid', 'incomplete') THEN 1 ELSE 0 END), 0) AS "
    "active_count, "
    "l.created_at "
    "FROM email_lists l "
    "LEFT JOIN list_contacts lc ON lc.list_id = l.id "
    "LEFT JOIN contacts c ON c.id = lc.contact_id "
    "GROUP BY l.id "
    "ORDER BY l.created_at DESC, l.id DESC";

records::EmailList map_email_list_row(const storage::Row& row) {
    records::EmailList list;
    list.id = row.get<std::int64_t>("id");
    list.name = row.get<std::string>("name");
    list.purpose = row.get<std::string>("purpose");
    list.contact_count = row.get<std::int64_t>("contact_count");
    list.active_count = row.get<std::int64_t>("active_count");
    list.created_at = row.get<std::string>("created_at");
    return list;
}

} // namespace

std::vector<records::EmailList> list_email_lists(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return storage::read_rows(
        db, kListsWithCounts,
        {"Unable to prepare email lists: ", "Unable to read email lists: ", "Unable to read an email list: "},
        map_email_list_row);
}

} // namespace quill::contacts
