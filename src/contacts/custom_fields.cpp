#include "contacts/custom_fields.h"

#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

records::ContactCustomField map_custom_field_row(const storage::Row& row) {
    records::ContactCustomField field;
    field.id = row.get<std::int64_t>("id");
    field.label = row.get<std::string>("label");
    field.key = row.get<std::string>("field_key");
    field.field_type = row.get<std::string>("field_type");
    // Damaged choices read as none for this field only.
    field.options = records::field_options_from_stored(row.get<std::string>("options_json"));
    field.archived = !row.is_null("archived_at");
    field.created_at = row.get<std::string>("created_at");
    field.updated_at = row.get<std::string>("updated_at");
    return field;
}

} // namespace

std::vector<records::ContactCustomField> list_contact_custom_fields(const core::AppState& state,
                                                                    bool include_archived) {
    auto db = storage::open_database(state.database_path);
    // Labels equal but for ASCII case keep their creation order.
    constexpr storage::ListFailures kFailures{
        "Unable to prepare contact fields: ", "Unable to read a contact field: ", "Unable to read a contact field: "};
    auto query =
        storage::prepare_list(db,
                              "SELECT id, label, field_key, field_type, options_json, archived_at, created_at, "
                              "updated_at FROM contact_custom_fields WHERE ?1 = 1 OR archived_at IS NULL "
                              "ORDER BY archived_at IS NOT NULL, lower(label), id",
                              kFailures);
    try {
        query.bind(1, include_archived);
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to read contact fields: ", e.what());
    }
    return storage::read_rows(query, kFailures, map_custom_field_row);
}

} // namespace quill::contacts
