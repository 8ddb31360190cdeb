// Contact files: the export of contacts with their custom values, and the import template. Both carry the
// custom-field definitions in their first column, so that an import can recreate the fields first.
#pragma once

#include <optional>
#include <string>

#include "core/app_state.h"

namespace quill::contacts {

// Every contact that is neither deleted nor archived (of one list, or of all), newest first, read in pages so that
// any number of contacts needs little memory. Answers the path written.
std::string export_contacts(const core::AppState& state, std::optional<std::int64_t> list_id,
                            const std::optional<std::string>& format, const std::optional<std::string>& output_path);

// The header and one example row. Answers the path written.
std::string export_contact_template(const core::AppState& state, const std::string& format,
                                    const std::optional<std::string>& output_path);

} // namespace quill::contacts
