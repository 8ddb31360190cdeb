/*
 * Carries one AI request from the chosen provider to its JSON answer, and words the failures on
 * the way as sentences for the user. ask_provider runs the whole path: provider_request sets the
 * address, authentication and body, send_integration_request sends it, and read_provider_response
 * returns the document or throws. The client is built beforehand by the caller, and
 * check_model_name has to come before provider_request, which does not test the model itself. No
 * state is kept between calls.
 */
#include "ai/provider_client.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/json_text.h"
#include "commands/json_parse.h"

namespace quill::ai {
namespace {

constexpr std::string_view kRejected = "The provider rejected the request.";

// The message of an error answer: the first of three places that exists, if it holds a string.
std::string error_message(const nlohmann::json& document) {
    // A value that exists but is no string still ends the search: with "message": null beside
    // "type": "overloaded" the result is kRejected, not the type.
    const nlohmann::json* found = find_at(document, "/error/message");
    if (!found) found = find_at(document, "/error/type");
    if (!found && document.is_object()) found = find_at(document, "/message");
    if (found && found->is_string()) return found->get<std::string>();
    return std::string(kRejected);
}

} // namespace

std::optional<AiProvider> parse_ai_provider(std::string_view value) {
    if (value == "openai") return AiProvider::openai;
    if (value == "claude") return AiProvider::claude;
    if (value == "gemini") return AiProvider::gemini;
    return std::nullopt;
}

AiProvider select_provider(std::string_view value) {
    const auto provider = parse_ai_provider(value);
    if (!provider) refuse("Select OpenAI, Claude, or Gemini in Settings.");
    return *provider;
}

std::string_view provider_label(AiProvider provider) {
    switch (provider) {
    case AiProvider::openai:
        return "OpenAI";
    case AiProvider::claude:
        return "Claude";
    case AiProvider::gemini:
        return "Gemini";
    }
    // Reached only by a value outside the enumeration. With no default in the switch, a compiler
    // can warn when a new provider has no case.
    return "";
}

bool is_valid_gemini_model_name(std::string_view model) {
    // Any byte outside ASCII belongs to a character outside ASCII, which fails too.
    return std::all_of(model.begin(), model.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
               c == '_';
    });
}

void check_model_name(AiProvider provider, std::string_view model) {
    // Only Gemini has the model in its URL, where a "/" or "?" would change the address. For the
    // other providers any name passes here.
    if (provider == AiProvider::gemini && !is_valid_gemini_model_name(model))
        refuse("The Gemini model name contains unsupported characters.");
}

core::HttpsClient build_integration_client(const ServiceEndpoints& endpoints) {
    try {
        return core::HttpsClient(endpoints.limits);
    } catch (const core::HttpsSetupError& e) {
        refuse(std::string("Unable to prepare the integration client: ") + e.what());
    }
}

core::HttpsResponse send_integration_request(const core::HttpsClient& client, const core::HttpsRequest& request) {
    try {
        return client.send(request);
    } catch (const core::HttpsSetupError& e) {
        // Only a set-up error becomes an exception here; a transport failure recorded in the
        // response is left to read_provider_response.
        refuse(std::string("Unable to prepare the integration client: ") + e.what());
    }
}

nlohmann::json read_provider_response(const core::HttpsResponse& response, std::string_view label) {
    using Failure = core::HttpsResponse::Failure;
    const std::string name(label);
    // The order of the tests below matters. Transport and size failures come first, because the
    // body may then be incomplete. The parse comes before the status check, because error_message
    // needs the document; so an HTML page sent with status 502 is reported as unreadable, with 502
    // kept in the exception, and not as a failed request.
    const long status = response.status;
    // "network error" tells a reader of the sentence alone that trying again later may help.
    if (response.failure == Failure::transport && status == 0)
        throw AiFailure("Unable to reach " + name + ": network error: " + response.error, FailureKind::transport);
    const std::string unreadable = name + " returned an unreadable response: ";
    if (response.failure == Failure::transport)
        throw AiFailure(unreadable + "network error: " + response.error, FailureKind::transport, status);
    if (response.failure == Failure::too_large)
        throw AiFailure(unreadable + "the answer is too large to read", FailureKind::answer, status);
    nlohmann::json document;
    try {
        // An object that repeats a key counts as unreadable, so no later lookup rests on one of
        // two rival values.
        document = commands::parse_json(response.body, {.refuse_duplicate_keys = true});
    } catch (const commands::JsonParseError& e) {
        throw AiFailure(unreadable + e.what(), FailureKind::answer, status);
    }
    if (status < 200 || status > 299)
        throw AiFailure(name + " request failed (" + status_text(status) + "): " + error_message(document),
                        FailureKind::answer, status);
    return document;
}

core::HttpsRequest provider_request(AiProvider provider, const ServiceEndpoints& endpoints, std::string_view model,
                                    std::string_view api_key, const nlohmann::json& body) {
    core::HttpsRequest request;
    request.method = core::HttpsRequest::Method::post;
    // A key saved before keys were checked at saving may still hold a line break, which would split its header.
    if (std::any_of(api_key.begin(), api_key.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        refuse("The saved AI API key contains a line break or another control character. Enter the key again in "
               "Settings.");
    request.headers = {"Content-Type: application/json"};
    const std::string key(api_key);
    switch (provider) {
    case AiProvider::openai:
        request.url = endpoints.openai + "/v1/chat/completions";
        request.headers.push_back("Authorization: Bearer " + key);
        break;
    case AiProvider::claude:
        request.url = endpoints.anthropic + "/v1/messages";
        request.headers.push_back("x-api-key: " + key);
        request.headers.push_back("anthropic-version: 2023-06-01");
        break;
    case AiProvider::gemini:
        // The model is joined in unescaped, which is why its characters are restricted beforehand.
        // The other two cases leave the model argument unused.
        request.url = endpoints.gemini + "/v1beta/models/" + std::string(model) + ":generateContent";
        request.headers.push_back("x-goog-api-key: " + key);
        break;
    }
    // Invalid UTF-8 in the body is replaced instead of making the dump throw, so one damaged
    // character does not stop the request.
    request.body = compact_json(body);
    return request;
}

nlohmann::json ask_provider(const core::HttpsClient& client, AiProvider provider, const ServiceEndpoints& endpoints,
                            std::string_view model, std::string_view api_key, const nlohmann::json& body) {
    // The request is built before the send begins, so a key refused by provider_request stops the
    // call with nothing sent.
    const auto response = send_integration_request(client, provider_request(provider, endpoints, model, api_key, body));
    return read_provider_response(response, provider_label(provider));
}

} // namespace quill::ai
