/*
 * Keeps the custom field definitions in contact_custom_fields and the values that contacts hold
 * under their keys. A save cleans and checks its input before it opens the database, then inserts
 * or updates one row and reads it back for the answer. A deletion looks up the key, takes it out
 * of the contacts that hold it and removes the definition, all in one transaction. Saving,
 * archiving and deleting end their database work before they call run_contact_sync_quietly, and a
 * throw on the way skips that call.
 */
#include "contacts/custom_fields.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "contacts/follow_ups.h"
#include "core/text.h"
#include "records/stored_json.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;
using storage::storage_failure;

// Shared by the single read and the list, so that both select the columns map_custom_field_row
// asks for by name.
constexpr std::string_view kFieldColumns =
    "id, label, field_key, field_type, options_json, archived_at, created_at, updated_at";
// The submitted type is compared with these exactly, without trimming or case folding: "Number" is
// refused.
constexpr std::array<std::string_view, 6> kFieldTypes = {"text", "number",        "boolean",
                                                         "date", "single_select", "multi_select"};
constexpr std::string_view kNoSuchField = "The contact field no longer exists.";

records::ContactCustomField map_custom_field_row(const storage::Row& row) {
    auto field = records::ContactCustomField::record_spec().read_row(row);
    // Damaged choices read as none for this field only.
    field.options = records::field_options_from_stored(row.get<std::string>("options_json"));
    // The row holds a time and the record a flag, so a non-null archived_at of whatever value
    // reads as archived.
    field.archived = !row.is_null("archived_at");
    return field;
}

bool is_select_type(std::string_view type) {
    return type == "single_select" || type == "multi_select";
}

// The stored key of a definition, or none when the row is missing or cannot be read.
std::optional<std::string> stored_key(storage::Connection& db, std::int64_t field_id) {
    try {
        auto query = db.prepare("SELECT field_key FROM contact_custom_fields WHERE id = ?1");
        query.bind(1, field_id);
        const storage::Row row(query);
        if (!query.step()) return std::nullopt;
        return row.get<std::string>("field_key");
    } catch (const storage::SqliteError&) {
        // Both callers turn none into kNoSuchField, so a failed read gives the user the same
        // message as a missing definition.
        return std::nullopt;
    }
}

// Run after a write, so the answer carries what the database set itself, such as updated_at. The
// caller has just written the row, which is why its absence counts as a storage failure here and
// not as kNoSuchField.
records::ContactCustomField read_saved_field(storage::Connection& db, std::int64_t field_id) {
    try {
        auto query = db.prepare("SELECT " + std::string(kFieldColumns) + " FROM contact_custom_fields WHERE id = ?1");
        query.bind(1, field_id);
        const storage::Row row(query);
        if (!query.step()) throw storage_failure("Unable to read the saved contact field: ", storage::kNoRow);
        return map_custom_field_row(row);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read the saved contact field: ", e.what());
    }
}

std::int64_t insert_field(storage::Connection& db, const std::string& label, const std::string& key,
                          const std::string& type, const std::string& options_json) {
    try {
        db.prepare("INSERT INTO contact_custom_fields (label, field_key, field_type, options_json) "
                   "VALUES (?1, ?2, ?3, ?4)")
            .bind_all(label, key, type, options_json)
            .run();
        // This is the rowid of the connection's latest successful insert, so it has to be read
        // before anything else is inserted through db.
        return db.last_insert_rowid();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to add the contact field: ", e.what());
    }
}

// Contacts store their values under the key, so a definition saved under another key would lose
// touch with them; hence the comparison before the write. With "city" stored, "town" is refused,
// while " City " passes because save_contact_custom_field has already trimmed and folded it.
void update_field(storage::Connection& db, std::int64_t field_id, const std::string& key, const std::string& label,
                  const std::string& type, const std::string& options_json) {
    const auto stored = stored_key(db, field_id);
    if (!stored) throw UserError(std::string(kNoSuchField));
    // Compared as stored, so a key kept with capitals by an older version can no longer be saved under any key.
    if (*stored != key) throw UserError("A custom field key cannot be changed after creation.");
    try {
        // archived_at is not set here, so an archived definition stays archived when edited.
        // Values that contacts already hold are not converted to the new type or choices by this
        // statement.
        db.prepare("UPDATE contact_custom_fields SET label = ?2, field_type = ?3, options_json = ?4, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(field_id, label, type, options_json)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the contact field: ", e.what());
    }
}

// The contacts whose values hold `key`, with their values rewritten without it (members in name order).
std::vector<std::pair<std::int64_t, std::string>> values_without_key(storage::Connection& db, const std::string& key) {
    constexpr storage::ListFailures kFailures{
        "Unable to prepare contact values: ", "Unable to read contact values: ", "Unable to read a contact value: "};
    auto query = storage::prepare_list(db, "SELECT id, custom_fields FROM contacts", kFailures);
    // The row object reads whichever row the statement currently stands on, so one made before the
    // loop serves every step.
    const storage::Row row(query);
    // Collected in full before the caller writes, so contacts is not being updated while this
    // SELECT is still stepping through it.
    std::vector<std::pair<std::int64_t, std::string>> changed;
    // Picks the message for a failure: before the first row arrives the query itself failed,
    // afterwards the reading of a row did.
    bool started = false;
    try {
        while (query.step()) {
            started = true;
            auto values = records::parse_stored_json(row.get<std::string>("custom_fields"));
            // erase answers how many members it removed, so a contact without the key is left out
            // and keeps its updated_at. Values that do not parse or are not an object are left as
            // stored. For the key "city", {"city":"Oslo","vip":true} is collected as {"vip":true},
            // and {"vip":true} is skipped.
            if (!values || !values->is_object() || values->erase(key) == 0) continue;
            changed.emplace_back(row.get<std::int64_t>("id"), values->dump());
        }
    } catch (const storage::SqliteError& e) {
        throw storage_failure(started ? kFailures.row : kFailures.run, e.what());
    }
    return changed;
}

} // namespace

// The ranges are spelled out so that neither the locale nor bytes outside ASCII can count as
// letters. The empty test must come first, because front() on an empty view is undefined. "city_2"
// passes; "2city" and "city-2" do not.
void validate_field_key(std::string_view key) {
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const bool valid = !key.empty() && is_letter(key.front()) && std::all_of(key.begin(), key.end(), [&](char c) {
        return is_letter(c) || (c >= '0' && c <= '9') || c == '_';
    });
    if (!valid)
        throw UserError("Field keys must start with a letter and contain only letters, numbers, or underscores.");
}

std::vector<std::string> normalize_field_options(const std::vector<std::string>& options) {
    std::vector<std::string> out;
    for (const auto& option : options) {
        const auto trimmed = text::trim_white_space(option);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    // std::string compares as unsigned bytes, which is the order of the UTF-8 texts.
    std::sort(out.begin(), out.end());
    // unique drops only neighbouring equals, so it depends on the sort above. {" b", "a", "", "b"}
    // ends as {"a", "b"}; "A" and "a" differ and both stay.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<records::ContactCustomField> list_contact_custom_fields(storage::Connection& db, bool include_archived) {
    // Labels equal but for ASCII case keep their creation order.
    constexpr storage::ListFailures kFailures{
        "Unable to prepare contact fields: ", "Unable to read a contact field: ", "Unable to read a contact field: "};
    // The parameter 1 makes the WHERE true for every row; 0 leaves only the active ones.
    // "archived_at IS NOT NULL" sorts as 0 or 1, which puts active definitions ahead of archived
    // ones.
    auto query = storage::prepare_list(db,
                                       "SELECT " + std::string(kFieldColumns) +
                                           " FROM contact_custom_fields WHERE ?1 = 1 OR archived_at IS NULL "
                                           "ORDER BY archived_at IS NOT NULL, lower(label), id",
                                       kFailures);
    try {
        query.bind(1, include_archived);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read contact fields: ", e.what());
    }
    return storage::read_rows(query, kFailures, map_custom_field_row);
}

std::vector<records::ContactCustomField> list_contact_custom_fields(const core::AppState& state,
                                                                    bool include_archived) {
    auto db = storage::open_database(state.database_path);
    return list_contact_custom_fields(db, include_archived);
}

records::ContactCustomField save_contact_custom_field(const core::AppState& state,
                                                      const records::SaveContactCustomFieldInput& input) {
    const std::string label(text::trim_white_space(input.label));
    // Folded before it is checked or stored, so "First_Name" and "first_name" are one key.
    const std::string key = text::fold_ascii_lower(text::trim_white_space(input.key));
    if (label.empty()) throw UserError("Field label is required.");
    validate_field_key(key);
    if (std::find(kFieldTypes.begin(), kFieldTypes.end(), input.field_type) == kFieldTypes.end())
        throw UserError("Choose a supported custom field type.");
    const auto options = normalize_field_options(input.options);
    // Tested on the cleaned choices, so a select field given only blanks is refused. Other types
    // may have choices too, and these are stored with the definition just the same.
    if (is_select_type(input.field_type) && options.empty())
        throw UserError("Add at least one choice for a select field.");
    const std::string options_json = nlohmann::json(options).dump();

    // Declared outside the block because it has to outlive the connection, whose scope ends before
    // the sync is given the database path.
    records::ContactCustomField saved;
    {
        auto db = storage::open_database(state.database_path);
        std::int64_t id = 0;
        if (input.id) {
            id = *input.id;
            update_field(db, id, key, label, input.field_type, options_json);
        } else {
            id = insert_field(db, label, key, input.field_type, options_json);
        }
        saved = read_saved_field(db, id);
    }
    run_contact_sync_quietly(state.database_path);
    return saved;
}

void set_contact_custom_field_archived(const core::AppState& state, std::int64_t field_id, bool archived) {
    {
        auto db = storage::open_database(state.database_path);
        try {
            // A CASE without ELSE yields NULL, so restoring clears the time. Archiving a
            // definition that is already archived replaces its time with the current one.
            db.prepare("UPDATE contact_custom_fields SET archived_at = CASE WHEN ?2 THEN CURRENT_TIMESTAMP END, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
                .bind_all(field_id, archived)
                .run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to update the contact field: ", e.what());
        }
        // SQLite counts the rows matched, even when their values stay the same, so 0 means that
        // the id does not exist.
        if (db.changes() == 0) throw UserError(std::string(kNoSuchField));
    }
    run_contact_sync_quietly(state.database_path);
}

void delete_contact_custom_field(const core::AppState& state, std::int64_t field_id) {
    {
        auto db = storage::open_database(state.database_path);
        // Immediate, not deferred: the transaction reads before it writes, and a deferred one would fail at its
        // first write whenever another connection had written in between.
        std::optional<storage::Transaction> tx;
        try {
            tx.emplace(db);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to start deleting the contact field: ", e.what());
        }
        // Has to be read before the definition is deleted, since the key is the only link from it
        // to the contacts' values.
        const auto key = stored_key(db, field_id);
        if (!key) throw UserError(std::string(kNoSuchField));
        try {
            auto write = db.prepare("UPDATE contacts SET custom_fields = ?2, updated_at = CURRENT_TIMESTAMP "
                                    "WHERE id = ?1");
            for (const auto& [contact_id, values] : values_without_key(db, *key)) {
                write.bind_all(contact_id, values).run();
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so each turn leaves it ready for the next contact.
                write.reset();
            }
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to remove custom values: ", e.what());
        }
        try {
            db.prepare("DELETE FROM contact_custom_fields WHERE id = ?1").bind(1, field_id).run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to delete the contact field: ", e.what());
        }
        try {
            // A throw before this point leaves the transaction uncommitted, so the rewritten
            // contacts and the removed definition take effect together or not at all.
            tx->commit();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to commit the field deletion: ", e.what());
        }
    }
    run_contact_sync_quietly(state.database_path);
}

} // namespace quill::contacts
