#include "contacts/suppressions.h"

#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

records::Suppression map_suppression_row(const storage::Row& row) {
    records::Suppression s;
    s.id = row.get<std::int64_t>("id");
    s.email = row.get<std::string>("email");
    s.scope = row.get<std::string>("scope");
    s.list_id = row.get<std::optional<std::int64_t>>("list_id");
    s.reason = row.get<std::string>("reason");
    s.created_at = row.get<std::string>("created_at");
    return s;
}

} // namespace

std::vector<records::Suppression> list_suppressions(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    // Entries added within one second (an import) come latest first.
    return storage::read_rows(
        db,
        "SELECT id, email, scope, list_id, reason, created_at FROM suppressions "
        "ORDER BY created_at DESC, id DESC",
        {"Unable to prepare suppressions: ", "Unable to read suppressions: ", "Unable to read a suppression: "},
        map_suppression_row);
}

} // namespace quill::contacts
