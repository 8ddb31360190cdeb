// Spintax presets: named pieces of spintax that the editors insert; nothing refers to them by id.
#include <string>

#include "campaigns/content_library.h"
#include "campaigns/spintax.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using storage::or_fail;

constexpr std::string_view kSelectOne =
    "SELECT id, name, content, created_at, updated_at FROM spintax_presets WHERE id = ?1";
// CURRENT_TIMESTAMP has whole seconds, so presets saved within the same second tie on updated_at
// and the name settles their order.
constexpr std::string_view kSelectAll =
    "SELECT id, name, content, created_at, updated_at FROM spintax_presets ORDER BY updated_at DESC, name ASC";

records::SpintaxPreset map_preset(const storage::Row& row) {
    return records::SpintaxPreset::record_spec().read_row(row);
}

std::int64_t write_preset(storage::Connection& db, std::optional<std::int64_t> id, const std::string& name,
                          const std::string& content) {
    // An update sets updated_at explicitly, which moves the preset to the front of the list; an
    // insert names only the two texts and leaves the other columns to the table.
    if (id) {
        or_fail("Unable to update the spintax preset: ", [&] {
            db.prepare("UPDATE spintax_presets SET name = ?1, content = ?2, updated_at = CURRENT_TIMESTAMP "
                       "WHERE id = ?3")
                .bind_all(name, content, *id)
                .run();
        });
        // The number of changed rows is not looked at here. An id whose row is gone updates
        // nothing, and save_spintax_preset finds that out when it reads the row back.
        return *id;
    }
    return or_fail("Unable to create the spintax preset: ", [&] {
        db.prepare("INSERT INTO spintax_presets (name, content) VALUES (?1, ?2)").bind_all(name, content).run();
        // Must be read on the connection that ran the INSERT, before any other insert on it.
        return db.last_insert_rowid();
    });
}

} // namespace

std::vector<records::SpintaxPreset> list_spintax_presets(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return storage::read_rows(db, kSelectAll,
                              {"Unable to prepare spintax presets: ", "Unable to read spintax presets: ",
                               "Unable to read a spintax preset: "},
                              map_preset);
}

records::SpintaxPreset save_spintax_preset(const core::AppState& state, const records::SaveSpintaxPresetInput& input) {
    if (text::is_blank(input.name)) throw UserError("Spintax preset name is required.");
    // The check trims for itself, so " {Hi|Hello} " passes with its outer spaces, while "{Hi}"
    // fails for want of a "|".
    if (!is_spintax_preset(input.content)) throw UserError("Use spintax format such as {Hello|Hi|Greetings}.");
    const std::string name(text::trim_white_space(input.name));
    // Trimmed the same way as in the check, so the stored text itself begins with "{" and ends
    // with "}".
    const std::string content(text::trim_white_space(input.content));
    auto db = storage::open_database(state.database_path);
    // One statement does the whole write, so no explicit transaction is needed, unlike for
    // signatures, where a default must be cleared too.
    const std::int64_t id = write_preset(db, input.id, name, content);
    // Returns the stored row rather than the input, with the trimmed texts and the database's
    // times.
    return or_fail("Unable to read the saved spintax preset: ",
                   [&] { return storage::read_one_by_id(db, kSelectOne, id, map_preset); });
}

void delete_spintax_preset(const core::AppState& state, std::int64_t preset_id) {
    auto db = storage::open_database(state.database_path);
    storage::delete_by_id(db, "DELETE FROM spintax_presets WHERE id = ?1", preset_id,
                          "Unable to delete the spintax preset: ");
}

} // namespace quill::campaigns
