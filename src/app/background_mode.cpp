/*
 * Reads single settings out of row 1 of the settings table, opening the database afresh for each
 * call. A standard exception from the open, the query or the read ends in the fallback value, so
 * the caller needs no handling of its own.
 */
#include "app/background_mode.h"

#include "storage/database.h"
#include "storage/row.h"

namespace quill::app {

std::optional<bool> read_background_mode(const std::filesystem::path& database_path) {
    try {
        auto db = storage::open_database(database_path);
        auto query = db.prepare("SELECT background_mode FROM settings WHERE id = 1");
        const storage::Row row(query);
        // No row with id 1 gives the same empty result as a failed read.
        if (!query.step()) return std::nullopt;
        return row.get<bool>("background_mode");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool read_dark_appearance(const std::filesystem::path& database_path) {
    try {
        auto db = storage::open_database(database_path);
        auto query = db.prepare("SELECT appearance FROM settings WHERE id = 1");
        const storage::Row row(query);
        // The column is read only after step() has found a row; without one the && stops at false.
        return query.step() && row.get<std::string>("appearance") == "dark";
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quill::app
