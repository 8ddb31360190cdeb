#include "campaigns/content_library.h"

#include <string>

#include "core/row_reader.h"
#include "core/database.h"

namespace quill::campaigns {

using core::read_rows;

std::vector<records::EmailSignature> list_signatures(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    // Any non-zero flag is a default; the names are declared NOCASE, so the name order ignores ASCII case.
    return read_rows(db,
                     "SELECT id, name, html_content, text_content, is_default, created_at, updated_at "
                     "FROM email_signatures ORDER BY (is_default <> 0) DESC, name ASC",
                     {"Unable to prepare email signatures: ", "Unable to read email signatures: ",
                      "Unable to read an email signature: "},
                     [](const core::Statement& row) {
                         records::EmailSignature s;
                         s.id = row.column<std::int64_t>(0);
                         s.name = row.column<std::string>(1);
                         s.html_content = row.column<std::string>(2);
                         s.text_content = row.column<std::string>(3);
                         s.is_default = row.column<bool>(4);
                         s.created_at = row.column<std::string>(5);
                         s.updated_at = row.column<std::string>(6);
                         return s;
                     });
}

std::vector<records::HtmlTemplate> list_html_templates(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    return read_rows(db,
                     "SELECT id, name, template_format, html_content, text_content, created_at, updated_at "
                     "FROM html_templates ORDER BY updated_at DESC, name ASC",
                     {"Unable to prepare email templates: ", "Unable to read email templates: ",
                      "Unable to read an email template: "},
                     [](const core::Statement& row) {
                         records::HtmlTemplate t;
                         t.id = row.column<std::int64_t>(0);
                         t.name = row.column<std::string>(1);
                         t.template_format = row.column<std::string>(2);
                         t.html_content = row.column<std::string>(3);
                         t.text_content = row.column<std::string>(4);
                         t.created_at = row.column<std::string>(5);
                         t.updated_at = row.column<std::string>(6);
                         return t;
                     });
}

std::vector<records::SpintaxPreset> list_spintax_presets(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    return read_rows(db,
                     "SELECT id, name, content, created_at, updated_at FROM spintax_presets "
                     "ORDER BY updated_at DESC, name ASC",
                     {"Unable to prepare spintax presets: ", "Unable to read spintax presets: ",
                      "Unable to read a spintax preset: "},
                     [](const core::Statement& row) {
                         records::SpintaxPreset p;
                         p.id = row.column<std::int64_t>(0);
                         p.name = row.column<std::string>(1);
                         p.content = row.column<std::string>(2);
                         p.created_at = row.column<std::string>(3);
                         p.updated_at = row.column<std::string>(4);
                         return p;
                     });
}

} // namespace quill::campaigns
