// Writing a generated address set to a TXT or CSV file.
#pragma once

#include <string>

#include "core/app_state.h"
#include "records/lists_args.h"

namespace quill::contacts {

// Answers the path written.
std::string export_generated_emails(const core::AppState& state, const records::ExportGeneratedEmailsInput& input);

} // namespace quill::contacts
