#include "app/background_mode.h"

#include "core/database.h"

namespace quill::app {

std::optional<bool> read_background_mode(const std::filesystem::path& database_path) {
    try {
        auto db = core::open_database(database_path);
        auto query = db.prepare("SELECT background_mode FROM settings WHERE id = 1");
        if (!query.step()) return std::nullopt;
        return query.column<std::int64_t>(0) != 0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quill::app
