#include "contacts/suppressions.h"

#include "core/row_reader.h"
#include "core/database.h"

namespace quill::contacts {

namespace {

records::Suppression map_suppression_row(const core::Statement& row) {
    records::Suppression s;
    s.id = row.column<std::int64_t>(0);
    s.email = row.column<std::string>(1);
    s.scope = row.column<std::string>(2);
    s.list_id = row.column<std::optional<std::int64_t>>(3);
    s.reason = row.column<std::string>(4);
    s.created_at = row.column<std::string>(5);
    return s;
}

} // namespace

std::vector<records::Suppression> list_suppressions(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    // Entries added within one second (an import) come latest first.
    return core::read_rows(db,
                           "SELECT id, email, scope, list_id, reason, created_at FROM suppressions "
                           "ORDER BY created_at DESC, id DESC",
                           {"Unable to prepare suppressions: ", "Unable to read suppressions: ",
                            "Unable to read a suppression: "},
                           map_suppression_row);
}

} // namespace quill::contacts
