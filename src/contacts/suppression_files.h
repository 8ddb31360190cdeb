// Suppression files: importing addresses from a CSV or plain-text file, and exporting the list as CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "records/contacts_results.h"
#include "records/lists_args.h"

namespace quill::contacts {

// Adds every entry of the file in file order; the first failure ends the import and keeps the entries before it.
// A file with the export's own header is read by column name, so each entry keeps its reason, scope and list; an
// entry whose list does not exist here is stored as a global suppression and counted in the answer.
records::SuppressionImport import_suppressions(const core::AppState& state,
                                               const records::ImportSuppressionsInput& input);

// Writes every suppression, newest first, and answers the path written.
std::string export_suppressions(const core::AppState& state, const std::optional<std::string>& output_path);

} // namespace quill::contacts
