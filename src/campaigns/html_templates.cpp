// Email templates: named message bodies in HTML or plain text, and their export to a file.
#include <string>

#include "campaigns/content_library.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "core/export_writing.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using storage::or_fail;

// Both statements list the same columns because map_template reads the rows of either.
constexpr std::string_view kSelectOne =
    "SELECT id, name, template_format, html_content, text_content, created_at, updated_at FROM html_templates "
    "WHERE id = ?1";
// Updates stamp updated_at in whole seconds, so templates saved within the same second tie and the
// name decides between them.
constexpr std::string_view kSelectAll =
    "SELECT id, name, template_format, html_content, text_content, created_at, updated_at FROM html_templates "
    "ORDER BY updated_at DESC, name ASC";

records::HtmlTemplate map_template(const storage::Row& row) {
    return records::HtmlTemplate::record_spec().read_row(row);
}

// Only the body that the format selects must have content: format html with a blank html_content
// is refused even if text_content is filled. The other body is stored unchecked.
void check_template(const records::SaveHtmlTemplateInput& input) {
    if (text::is_blank(input.name)) throw UserError("Template name is required.");
    // The format is compared as given: "HTML" is no format.
    const bool html = input.template_format == "html";
    if (!html && input.template_format != "plain") throw UserError("Choose an HTML or plain-text template.");
    if (text::is_blank(html ? input.html_content : input.text_content))
        throw UserError("Template content is required.");
}

// An id selects the update and no id the insert; the result is the id to read back. An update
// whose id matches no row still returns that id, and the read-back in save_html_template then
// fails. The name comes separately because it is trimmed, while both bodies are stored as given.
std::int64_t write_template(storage::Connection& db, const records::SaveHtmlTemplateInput& input,
                            const std::string& name) {
    if (input.id) {
        or_fail("Unable to update the email template: ", [&] {
            db.prepare("UPDATE html_templates SET name = ?1, template_format = ?2, html_content = ?3, "
                       "text_content = ?4, updated_at = CURRENT_TIMESTAMP WHERE id = ?5")
                .bind_all(name, input.template_format, input.html_content, input.text_content, *input.id)
                .run();
        });
        return *input.id;
    }
    return or_fail("Unable to create the email template: ", [&] {
        db.prepare("INSERT INTO html_templates (name, template_format, html_content, text_content) "
                   "VALUES (?1, ?2, ?3, ?4)")
            .bind_all(name, input.template_format, input.html_content, input.text_content)
            .run();
        // SQLite keeps this value per connection, so an insert made through another connection
        // cannot change it.
        return db.last_insert_rowid();
    });
}

} // namespace

// Leaves failures as storage::SqliteError so that each caller can choose its own sentence.
records::HtmlTemplate read_html_template(storage::Connection& db, std::int64_t template_id) {
    return storage::read_one_by_id(db, kSelectOne, template_id, map_template);
}

std::vector<records::HtmlTemplate> list_html_templates(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return storage::read_rows(db, kSelectAll,
                              {"Unable to prepare email templates: ", "Unable to read email templates: ",
                               "Unable to read an email template: "},
                              map_template);
}

// The checks come before the database is opened, so refused input touches nothing. The row is read
// back rather than built from the input, since the database supplies a new id and the timestamps.
records::HtmlTemplate save_html_template(const core::AppState& state, const records::SaveHtmlTemplateInput& input) {
    check_template(input);
    const std::string name(text::trim_white_space(input.name));
    auto db = storage::open_database(state.database_path);
    const std::int64_t id = write_template(db, input, name);
    return or_fail("Unable to read the saved email template: ", [&] { return read_html_template(db, id); });
}

void delete_html_template(const core::AppState& state, std::int64_t template_id) {
    auto db = storage::open_database(state.database_path);
    storage::delete_by_id(db, "DELETE FROM html_templates WHERE id = ?1", template_id,
                          "Unable to delete the email template: ");
}

std::string export_html_template(const core::AppState& state, std::int64_t template_id,
                                 const std::string& output_path) {
    // Declared outside the try block because the content is used after the block has closed the
    // connection.
    records::HtmlTemplate stored;
    try {
        auto db = storage::open_database(state.database_path);
        stored = read_html_template(db, template_id);
    } catch (const std::exception&) {
        throw UserError("The selected email template no longer exists.");
    }
    // A stored format other than plain exports the HTML body.
    const std::string& content = stored.template_format == "plain" ? stored.text_content : stored.html_content;
    core::export_step("Unable to export the email template: ", [&] { core::write_whole_file(output_path, content); });
    return output_path;
}

} // namespace quill::campaigns
