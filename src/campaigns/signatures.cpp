// Email signatures: named closing blocks in HTML and plain text, at most one of them the default.
#include <memory>
#include <string>

#include "campaigns/content_library.h"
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

// Both queries feed map_signature, so a column added to one list belongs in the other as well.
constexpr std::string_view kSelectOne =
    "SELECT id, name, html_content, text_content, is_default, created_at, updated_at FROM email_signatures "
    "WHERE id = ?1";
// Any non-zero flag is a default; the names are declared NOCASE, so the name order ignores ASCII case.
constexpr std::string_view kSelectAll =
    "SELECT id, name, html_content, text_content, is_default, created_at, updated_at FROM email_signatures "
    "ORDER BY (is_default <> 0) DESC, name ASC";

records::EmailSignature map_signature(const storage::Row& row) {
    return records::EmailSignature::record_spec().read_row(row);
}

void check_signature(const records::SaveSignatureInput& input) {
    if (text::is_blank(input.name)) throw UserError("Signature name is required.");
    // One body is enough: empty HTML with the text "Regards" passes, while two bodies of nothing
    // but white space are refused.
    if (text::is_blank(input.html_content) && text::is_blank(input.text_content))
        throw UserError("Add HTML or plain-text signature content.");
}

// Updates when the input has an id, inserts otherwise, and answers the row's id. It opens no
// transaction: save_signature must hold one, because clearing the default and writing the row are
// separate statements.
std::int64_t write_signature(storage::Connection& db, const records::SaveSignatureInput& input,
                             const std::string& name) {
    // Must run before the row is written, since it clears every flag, including that of the
    // signature being saved. With 1 as the default and 3 saved as the new one, both drop to 0 and
    // the statement below sets 3 again. Saving without the flag leaves other rows alone, so there
    // may be no default at all.
    if (input.is_default)
        or_fail("Unable to update the default signature: ",
                [&] { db.prepare("UPDATE email_signatures SET is_default = 0").run(); });
    if (input.id) {
        const std::int64_t changed = or_fail("Unable to update the signature: ", [&] {
            db.prepare("UPDATE email_signatures SET name = ?1, html_content = ?2, text_content = ?3, is_default = ?4, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = ?5")
                .bind_all(name, input.html_content, input.text_content, input.is_default, *input.id)
                .run();
            // Counts the rows of the latest statement on this connection, so nothing may run
            // between the UPDATE and this call. An existing id gives 1 even when the new values
            // equal the old ones; a missing id gives 0.
            return db.changes();
        });
        // A signature deleted meanwhile: nothing is saved, so the default cleared above must come back too.
        if (changed == 0) throw UserError("Unable to read the saved signature: " + std::string(storage::kNoRow));
        return *input.id;
    }
    return or_fail("Unable to create the signature: ", [&] {
        db.prepare("INSERT INTO email_signatures (name, html_content, text_content, is_default) "
                   "VALUES (?1, ?2, ?3, ?4)")
            .bind_all(name, input.html_content, input.text_content, input.is_default)
            .run();
        // The row id is kept per connection, so an insert made elsewhere at the same moment cannot
        // be mistaken for this one.
        return db.last_insert_rowid();
    });
}

} // namespace

std::vector<records::EmailSignature> list_signatures(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return storage::read_rows(db, kSelectAll,
                              {"Unable to prepare email signatures: ", "Unable to read email signatures: ",
                               "Unable to read an email signature: "},
                              map_signature);
}

records::EmailSignature save_signature(const core::AppState& state, const records::SaveSignatureInput& input) {
    check_signature(input);
    // Only the name is trimmed; both bodies are stored exactly as they were entered.
    const std::string name(text::trim_white_space(input.name));
    auto db = storage::open_database(state.database_path);
    // Clearing the old default and writing this one become visible together, or not at all.
    auto tx =
        or_fail("Unable to start saving the signature: ", [&] { return std::make_unique<storage::Transaction>(db); });
    const std::int64_t id = write_signature(db, input, name);
    or_fail("Unable to commit the signature: ", [&] { tx->commit(); });
    // Read back after the commit so that the answer carries the id and the times the database
    // filled in. A failure here reports an error although the signature is already stored.
    return or_fail("Unable to read the saved signature: ",
                   [&] { return storage::read_one_by_id(db, kSelectOne, id, map_signature); });
}

// Deleting the default promotes no other signature; the list then has none until one is saved with
// the flag.
void delete_signature(const core::AppState& state, std::int64_t signature_id) {
    auto db = storage::open_database(state.database_path);
    storage::delete_by_id(db, "DELETE FROM email_signatures WHERE id = ?1", signature_id,
                          "Unable to delete the signature: ");
}

SignatureAdditions signature_additions(storage::Connection& db, const std::optional<std::int64_t>& signature_id) {
    // A campaign without a signature gets two empty additions, and no query runs.
    if (!signature_id) return {};
    try {
        return storage::read_one_by_id(db, "SELECT html_content, text_content FROM email_signatures WHERE id = ?1",
                                       *signature_id, [](const storage::Row& row) {
                                           SignatureAdditions additions;
                                           const auto html = row.get<std::string>("html_content");
                                           const auto plain = row.get<std::string>("text_content");
                                           // Each body is judged separately, so a text-only
                                           // signature adds no empty block to the HTML part, and
                                           // an HTML-only one adds no trailing blank lines to the
                                           // plain part.
                                           if (!text::is_blank(html))
                                               additions.html =
                                                   "<br><br><div class=\"quillstone-signature\">" + html + "</div>";
                                           // The two line breaks set the signature apart: a body
                                           // ending in "Bye" is followed by one blank line, then
                                           // the signature.
                                           if (!text::is_blank(plain)) additions.text = "\n\n" + plain;
                                           return additions;
                                       });
    } catch (const storage::SqliteError&) {
        throw UserError("The selected email signature no longer exists.");
    }
}

} // namespace quill::campaigns
