// What every AI request has in common: the provider vocabulary of the settings, the client, each provider's
// address and authentication, and the reading of an answer into its JSON document or one sentence. The Google
// requests use the same client and the same reading under labels of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/ai_failure.h"
#include "ai/endpoints.h"
#include "core/https_client.h"

namespace quill::ai {

// The values of the settings column `ai_provider`.
enum class AiProvider { openai, claude, gemini };

// Exact, case-sensitive, untrimmed: "openai", "claude" or "gemini".
std::optional<AiProvider> parse_ai_provider(std::string_view value);
// Throws AiFailure "Select OpenAI, Claude, or Gemini in Settings." for any other value.
AiProvider select_provider(std::string_view value);
// "OpenAI", "Claude", "Gemini": the name in the provider's sentences.
std::string_view provider_label(AiProvider provider);

// True when every character is an ASCII letter, digit, ".", "-" or "_": the name goes into the URL path as it is.
bool is_valid_gemini_model_name(std::string_view model);
// Throws AiFailure "The Gemini model name contains unsupported characters." for a Gemini model that fails above.
void check_model_name(AiProvider provider, std::string_view model);

// A new client for one use (one AI request; the Google grant; the four reports). Throws AiFailure "Unable to
// prepare the integration client: " and the cause.
core::HttpsClient build_integration_client(const ServiceEndpoints& endpoints);

// Sends one request; a client that cannot set it up fails as build_integration_client does.
core::HttpsResponse send_integration_request(const core::HttpsClient& client, const core::HttpsRequest& request);

// The answer as its JSON document, or AiFailure with one sentence naming `label`: "Unable to reach " label ": "
// when no answer arrived; label " returned an unreadable response: " when the body could not be read or is not
// JSON (whatever the status); label " request failed (" status "): " message for a status outside 200-299.
nlohmann::json read_provider_response(const core::HttpsResponse& response, std::string_view label);

// "401 Unauthorized"; a code without a standard phrase gets "<unknown status code>".
std::string status_text(long code);

// The provider's endpoint with its authentication and the JSON body; the key goes into its header only.
core::HttpsRequest provider_request(AiProvider provider, const ServiceEndpoints& endpoints, std::string_view model,
                                    std::string_view api_key, const nlohmann::json& body);

// Sends the body to the provider and reads the answer (the two steps above).
nlohmann::json ask_provider(const core::HttpsClient& client, AiProvider provider, const ServiceEndpoints& endpoints,
                            std::string_view model, std::string_view api_key, const nlohmann::json& body);

} // namespace quill::ai
