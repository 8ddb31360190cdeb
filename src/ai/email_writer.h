// The AI e-mail writer: a new e-mail from the user's requirement, or a rewrite of the one open in an editor, as a
// complete HTML document or as plain text, written by the AI provider of the settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/endpoints.h"
#include "core/app_state.h"
#include "records/ai_args.h"
#include "records/ai_results.h"

namespace quill::ai {

inline constexpr std::size_t kMaxInstructionCharacters = 20'000;
inline constexpr std::size_t kMaxCurrentEmailBytes = 500'000;

// The command: the settings and the key first (their sentences before any check of the input), then the writer.
records::AiEmailResult generate_ai_email(const core::AppState& state, const records::AiEmailInput& input,
                                         const ServiceEndpoints& endpoints = built_in_endpoints());

struct AiEmailRequest {
    std::string_view instruction;
    std::string_view mode;
    std::optional<std::string_view> current_email;
    std::string_view output_format; // already defaulted: "html" or "plain" to be accepted
};

// The finished text, or AiFailure with one sentence.
std::string generate_ai_email_content(std::string_view provider, std::string_view model, std::string_view api_key,
                                      const AiEmailRequest& request,
                                      const ServiceEndpoints& endpoints = built_in_endpoints());

// The system prompt of the output format; AiFailure for a format other than "html" and "plain".
std::string ai_email_system_prompt(std::string_view output_format);

std::string build_ai_email_prompt(std::string_view instruction, std::string_view mode,
                                  std::optional<std::string_view> current_email, std::string_view output_format);

// The text without surrounding white space and Markdown fences; AiFailure "The AI provider returned an empty
// email." when nothing is left.
std::string clean_ai_email_text(std::string_view text);

} // namespace quill::ai
