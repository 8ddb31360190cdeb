/*
 * Lists the three kinds of reusable content: signatures, templates and spintax presets. Each
 * function opens its own connection, runs one fixed query through read_rows and maps each row to a
 * record, so they share no state and can be called in any order. The order of the results is set
 * in SQL, not by the caller. The three texts given to read_rows are error prefixes for preparing
 * the query, running it and reading a single row.
 */
#include "campaigns/content_library.h"

#include <string>

#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::campaigns {

using storage::read_rows;

// Defaults come first, then the rest, each group by name. Comparing with 0 before sorting puts
// flags 1 and 2 on a par; sorting by the raw number would place 2 ahead of 1 whatever their names.
std::vector<records::EmailSignature> list_signatures(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    // Any non-zero flag is a default; the names are declared NOCASE, so the name order ignores ASCII case.
    return read_rows(db,
                     "SELECT id, name, html_content, text_content, is_default, created_at, updated_at "
                     "FROM email_signatures ORDER BY (is_default <> 0) DESC, name ASC",
                     {"Unable to prepare email signatures: ", "Unable to read email signatures: ",
                      "Unable to read an email signature: "},
                     [](const storage::Row& row) {
                         records::EmailSignature s;
                         // Columns are fetched by name, so their order in the SELECT is free, but
                         // a field added here must also be added to the query.
                         s.id = row.get<std::int64_t>("id");
                         s.name = row.get<std::string>("name");
                         s.html_content = row.get<std::string>("html_content");
                         s.text_content = row.get<std::string>("text_content");
                         // Read as a bool, so the record carries only yes or no and not the stored
                         // number.
                         s.is_default = row.get<bool>("is_default");
                         s.created_at = row.get<std::string>("created_at");
                         s.updated_at = row.get<std::string>("updated_at");
                         return s;
                     });
}

// The most recently updated template comes first, so saving one can move it to the top if the save
// renews its update time. The name only settles ties between equal times, which keeps the order
// steady for templates stored together.
std::vector<records::HtmlTemplate> list_html_templates(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return read_rows(db,
                     "SELECT id, name, template_format, html_content, text_content, created_at, updated_at "
                     "FROM html_templates ORDER BY updated_at DESC, name ASC",
                     {"Unable to prepare email templates: ", "Unable to read email templates: ",
                      "Unable to read an email template: "},
                     [](const storage::Row& row) {
                         records::HtmlTemplate t;
                         t.id = row.get<std::int64_t>("id");
                         t.name = row.get<std::string>("name");
                         // The format travels with both bodies, HTML and text, and neither is
                         // dropped or converted according to it; choosing between them is left to
                         // the user of the record.
                         t.template_format = row.get<std::string>("template_format");
                         t.html_content = row.get<std::string>("html_content");
                         t.text_content = row.get<std::string>("text_content");
                         t.created_at = row.get<std::string>("created_at");
                         t.updated_at = row.get<std::string>("updated_at");
                         return t;
                     });
}

// Same order as the templates: latest update first, then name. With no presets stored the result
// is an empty list.
std::vector<records::SpintaxPreset> list_spintax_presets(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return read_rows(db,
                     "SELECT id, name, content, created_at, updated_at FROM spintax_presets "
                     "ORDER BY updated_at DESC, name ASC",
                     {"Unable to prepare spintax presets: ", "Unable to read spintax presets: ",
                      "Unable to read a spintax preset: "},
                     [](const storage::Row& row) {
                         records::SpintaxPreset p;
                         p.id = row.get<std::int64_t>("id");
                         p.name = row.get<std::string>("name");
                         // The preset's content is handed over as stored; no variants are picked
                         // or expanded while listing, so an editor gets back the source text.
                         p.content = row.get<std::string>("content");
                         p.created_at = row.get<std::string>("created_at");
                         p.updated_at = row.get<std::string>("updated_at");
                         return p;
                     });
}

} // namespace quill::campaigns
