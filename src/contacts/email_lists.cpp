#include "contacts/email_lists.h"

#include "core/row_reader.h"
#include "core/database.h"

namespace quill::contacts {

namespace {

// A member counts as mailable under the same rule as campaign queueing and the dashboard: subscribed, not archived,
// not opted out, with an address whose verification did not rule it out. Suppressions are not consulted.
constexpr std::string_view kListsWithCounts =
    "SELECT l.id, l.name, l.purpose, COUNT(lc.contact_id), "
    "COALESCE(SUM(CASE WHEN c.status = 'subscribed' AND c.archived_at IS NULL AND c.consent <> 'opt_out' "
    "AND c.email <> '' AND c.verification_status NOT IN ('invalid', 'incomplete') THEN 1 ELSE 0 END), 0), "
    "l.created_at "
    "FROM email_lists l "
    "LEFT JOIN list_contacts lc ON lc.list_id = l.id "
    "LEFT JOIN contacts c ON c.id = lc.contact_id "
    "GROUP BY l.id "
    "ORDER BY l.created_at DESC, l.id DESC";

records::EmailList map_email_list_row(const core::Statement& row) {
    records::EmailList list;
    list.id = row.column<std::int64_t>(0);
    list.name = row.column<std::string>(1);
    list.purpose = row.column<std::string>(2);
    list.contact_count = row.column<std::int64_t>(3);
    list.active_count = row.column<std::int64_t>(4);
    list.created_at = row.column<std::string>(5);
    return list;
}

} // namespace

std::vector<records::EmailList> list_email_lists(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    return core::read_rows(db, kListsWithCounts,
                           {"Unable to prepare email lists: ", "Unable to read email lists: ",
                            "Unable to read an email list: "},
                           map_email_list_row);
}

} // namespace quill::contacts
