// The auto-reply decision request: asks the AI provider of the settings whether and how to answer one incoming
// message, bound to one fixed JSON schema, and gives back the provider's decision as JSON text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/endpoints.h"
#include "ai/provider_client.h"

namespace quill::ai {

inline constexpr std::size_t kMaxDecisionSystemPromptBytes = 100'000;
inline constexpr std::size_t kMaxDecisionUserPromptBytes = 300'000;
inline constexpr std::string_view kDecisionToolName = "record_auto_reply_decision";

// The decision text (trimmed, never empty), which read_ai_decision reads. Every failure is an AiFailure with one
// sentence and its kind (FailureKind::transport, or FailureKind::answer with the HTTP status, for what may be
// worth trying again). `provider` is the settings value ("openai", "claude", "gemini"), `model` the stored model.
std::string request_auto_reply_decision(std::string_view provider, std::string_view model, std::string_view api_key,
                                        std::string_view system_prompt, std::string_view user_prompt,
                                        const ServiceEndpoints& endpoints = built_in_endpoints());

// The schema every provider is bound to: six required members, nothing else allowed.
nlohmann::json decision_schema();

// The request body for the provider.
nlohmann::json decision_request_body(AiProvider provider, std::string_view model, std::string_view system_prompt,
                                     std::string_view user_prompt);

// The decision text in the provider's answer, untrimmed; AiFailure "<label> did not return auto-reply content."
// when it is not there.
std::string find_decision_text(AiProvider provider, const nlohmann::json& answer);

} // namespace quill::ai
