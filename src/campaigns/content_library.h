// The content library that the editors draw on: email signatures, HTML templates and spintax presets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "records/campaigns_args.h"
#include "records/campaigns_results.h"
#include "storage/sqlite.h"

namespace quill::campaigns {

// Each opens its own connection; failures throw commands::UserError with the whole sentence. The deletes treat
// an id that names nothing as done.

// The default signature first, then by name without regard to ASCII letter case.
std::vector<records::EmailSignature> list_signatures(const core::AppState& state);
// Saving a default signature clears every other default in the same transaction.
records::EmailSignature save_signature(const core::AppState& state, const records::SaveSignatureInput& input);
void delete_signature(const core::AppState& state, std::int64_t signature_id);

// What a signature adds to each body of a message: both empty without a signature or for a blank one.
struct SignatureAdditions {
    std::string html;
    std::string text;
};
// Throws commands::UserError "The selected email signature no longer exists." when it cannot be read.
SignatureAdditions signature_additions(storage::Connection& db, const std::optional<std::int64_t>& signature_id);

// Most recently updated first, then by name without regard to ASCII letter case.
std::vector<records::HtmlTemplate> list_html_templates(const core::AppState& state);
records::HtmlTemplate save_html_template(const core::AppState& state, const records::SaveHtmlTemplateInput& input);
void delete_html_template(const core::AppState& state, std::int64_t template_id);
// One template; throws storage::SqliteError, with the no-row cause when the id names none.
records::HtmlTemplate read_html_template(storage::Connection& db, std::int64_t template_id);
// Writes the template's own body (the text body of a plain-text template, else the HTML) to `output_path` exactly
// as given and answers that path.
std::string export_html_template(const core::AppState& state, std::int64_t template_id, const std::string& output_path);

// Most recently updated first, then by name without regard to ASCII letter case.
std::vector<records::SpintaxPreset> list_spintax_presets(const core::AppState& state);
// Name and content are stored trimmed.
records::SpintaxPreset save_spintax_preset(const core::AppState& state, const records::SaveSpintaxPresetInput& input);
void delete_spintax_preset(const core::AppState& state, std::int64_t preset_id);

} // namespace quill::campaigns
