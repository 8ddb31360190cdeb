// The user agreement: which version of its text the user last accepted, and when.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "records/core_results.h"

namespace quill::core {

// Whether this version (trimmed) is the one accepted; the stored version and time come back either way.
records::AgreementStatus get_agreement_status(const AppState& state, std::string_view version);

// Records the acceptance of this version now, replacing any earlier one, and answers the new status.
records::AgreementStatus accept_agreement(const AppState& state, std::string_view version);

} // namespace quill::core
