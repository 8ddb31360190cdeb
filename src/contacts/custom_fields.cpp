#include "contacts/custom_fields.h"

#include "core/row_reader.h"
#include "core/database.h"

namespace quill::contacts {

namespace {

records::ContactCustomField map_custom_field_row(const core::Statement& row) {
    records::ContactCustomField field;
    field.id = row.column<std::int64_t>(0);
    field.label = row.column<std::string>(1);
    field.key = row.column<std::string>(2);
    field.field_type = row.column<std::string>(3);
    // Damaged choices read as none for this field only.
    field.options = records::field_options_from_stored(row.column<std::string>(4));
    field.archived = !row.is_null(5);
    field.created_at = row.column<std::string>(6);
    field.updated_at = row.column<std::string>(7);
    return field;
}

} // namespace

std::vector<records::ContactCustomField> list_contact_custom_fields(const core::AppState& state,
                                                                    bool include_archived) {
    auto db = core::open_database(state.database_path);
    // Labels equal but for ASCII case keep their creation order.
    constexpr core::ListFailures kFailures{"Unable to prepare contact fields: ", "Unable to read a contact field: ",
                                           "Unable to read a contact field: "};
    auto query = core::prepare_list(db,
                                    "SELECT id, label, field_key, field_type, options_json, archived_at, created_at, "
                                    "updated_at FROM contact_custom_fields WHERE ?1 = 1 OR archived_at IS NULL "
                                    "ORDER BY archived_at IS NOT NULL, lower(label), id",
                                    kFailures);
    try {
        query.bind(1, include_archived);
    } catch (const core::SqliteError& e) {
        throw core::storage_failure("Unable to read contact fields: ", e.what());
    }
    return core::read_rows(query, kFailures, map_custom_field_row);
}

} // namespace quill::contacts
