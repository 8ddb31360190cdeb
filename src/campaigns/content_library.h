// The content library that the editors draw on: email signatures, HTML templates and spintax presets.
#pragma once

#include <vector>

#include "core/app_state.h"
#include "records/campaigns_results.h"

namespace quill::campaigns {

// Each opens its own connection; failures throw commands::UserError with the whole sentence.

// The default signature first, then by name without regard to ASCII letter case.
std::vector<records::EmailSignature> list_signatures(const core::AppState& state);
// Most recently updated first, then by name without regard to ASCII letter case.
std::vector<records::HtmlTemplate> list_html_templates(const core::AppState& state);
// Most recently updated first, then by name without regard to ASCII letter case.
std::vector<records::SpintaxPreset> list_spintax_presets(const core::AppState& state);

} // namespace quill::campaigns
