#include "contacts/import_indexes.h"

#include <utility>

#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

// Smaller imports keep every index: the rebuild would cost more than it saves.
constexpr std::uint64_t kLeastDeferredRows = 20'000;

std::int64_t stored_contacts(storage::Connection& db) {
    auto query = db.prepare("SELECT COUNT(*) FROM contacts");
    query.step();
    return query.column<std::int64_t>(0);
}

} // namespace

DeferredImportIndexes::DeferredImportIndexes(storage::Connection& db, std::uint64_t incoming_rows) : db_(db) {
    if (incoming_rows < kLeastDeferredRows) return;
    try {
        if (static_cast<std::uint64_t>(stored_contacts(db_)) > incoming_rows) return;
        std::vector<std::pair<std::string, std::string>> indexes;
        {
            // The address and phone look-ups of the duplicate checks read these two.
            auto query = db_.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
                                     "('contacts', 'list_contacts') AND sql IS NOT NULL AND sql NOT LIKE "
                                     "'CREATE UNIQUE%' AND name NOT IN ('idx_contacts_email_normalized', "
                                     "'idx_contacts_phone') ORDER BY name");
            while (query.step())
                indexes.emplace_back(query.column<std::string>(0), query.column<std::string>(1));
        }
        storage::Transaction tx(db_);
        for (const auto& [name, sql] : indexes)
            // The name comes from the schema catalogue, not from the file.
            db_.exec("DROP INDEX \"" + name + "\"");
        tx.commit();
        for (auto& [name, sql] : indexes)
            definitions_.push_back(std::move(sql));
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to prepare the contact import: ", e.what());
    }
}

DeferredImportIndexes::~DeferredImportIndexes() {
    try {
        rebuild();
    } catch (...) {
        // Reported by an explicit rebuild() already, or by nobody when the import failed first.
    }
}

void DeferredImportIndexes::rebuild() {
    if (definitions_.empty()) return;
    try {
        storage::Transaction tx(db_);
        for (const auto& sql : definitions_)
            db_.exec(sql);
        tx.commit();
        definitions_.clear();
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to index the imported contacts: ", e.what());
    }
}

} // namespace quill::contacts
