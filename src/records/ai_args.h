// Argument record of the AI e-mail writer.
#pragma once

#include <optional>
#include <string>

namespace quill::commands {
template <class R> class RecordSpec;
}

namespace quill::records {

// The argument `input` of `generate_ai_email`.
struct AiEmailInput {
    std::string instruction;
    std::optional<std::string> current_html; // the content to revise in "modify" mode
    std::string mode;
    std::optional<std::string> output_format; // none: the command writes HTML

    static const commands::RecordSpec<AiEmailInput>& record_spec();
};

} // namespace quill::records
