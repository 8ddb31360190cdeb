/*
 * Exchanges a Google service-account document for an access token. request_google_access_token
 * reads the credentials, signs a short-lived claim set with the account's private key and posts
 * that assertion as a form to the token URL. The document, the clock and the signature come first,
 * so a failure there sends nothing. No token is kept here: every call makes a new grant.
 */
#include "ai/google_grant.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "ai/json_text.h"
#include "ai/jwt_signer.h"
#include "ai/provider_client.h"
#include "ai/secret_text.h"
#include "commands/json_parse.h"
#include "core/text.h"
#include "core/url.h"

namespace quill::ai {
namespace {

constexpr std::string_view kLabel = "Google authorization";

struct ServiceAccountCredentials {
    std::string client_email;
    SecretText private_key;
};

// Shape and content fail with different sentences: a private_key of 5 makes the document invalid,
// whereas an empty string passes the first test and counts as missing in the last one.
void read_credentials(std::string_view document_text, ServiceAccountCredentials& out) {
    nlohmann::json document;
    try {
        document = commands::parse_json(document_text, {.refuse_duplicate_keys = true});
    } catch (const commands::JsonParseError&) {
        refuse("The Google service-account JSON is not valid.");
    }
    const std::string* email = string_at(document, "/client_email");
    const auto key = document.find("private_key"); // end() for anything but an object
    const bool valid = document.is_object() && email && key != document.end() && key->is_string();
    if (valid) {
        out.client_email = *email;
        out.private_key.text = key->get<std::string>();
    }
    // The parsed copy of the key goes as soon as it has been taken.
    if (key != document.end() && key->is_string()) {
        // The reference reaches the string inside the parsed document; get would return a copy and
        // wipe that instead. This runs before the refusal below, so the key is also wiped when
        // client_email is the part at fault. OPENSSL_cleanse is used because a compiler may drop
        // an ordinary overwrite of memory about to be freed.
        auto& held = key->get_ref<std::string&>();
        OPENSSL_cleanse(held.data(), held.size());
    }
    if (!valid) refuse("The Google service-account JSON is not valid.");
    if (text::is_blank(out.client_email) || text::is_blank(out.private_key.text))
        refuse("The service-account JSON is missing client_email or private_key.");
}

std::uint64_t seconds_since_epoch() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A negative count would turn into a huge number in the unsigned cast below.
    if (seconds < 0) refuse("Unable to read the system clock: the clock is set before 1970");
    return static_cast<std::uint64_t>(seconds);
}

} // namespace

// ordered_json writes the claims in the order they are set here, where plain json would sort them
// by name.
std::string service_account_claims(std::string_view client_email, std::string_view audience, std::uint64_t issued_at) {
    nlohmann::ordered_json claims;
    claims["iss"] = client_email;
    claims["scope"] = kAnalyticsReadScope;
    claims["aud"] = audience;
    claims["iat"] = issued_at;
    // One hour, the longest lifetime Google accepts for an assertion: issued at 1,700,000,000, it
    // expires at 1,700,003,600.
    claims["exp"] = issued_at + 3600;
    // With replace, invalid UTF-8 in the e-mail address becomes the replacement character; the
    // default handler would throw a JSON exception instead.
    return claims.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string request_google_access_token(std::string_view service_account_json, const ServiceEndpoints& endpoints) {
    ServiceAccountCredentials credentials;
    read_credentials(service_account_json, credentials);
    const std::uint64_t issued_at = seconds_since_epoch();
    // The audience is the same member the request is posted to, so other endpoints change both
    // together.
    const std::string claims = service_account_claims(credentials.client_email, endpoints.google_token_url, issued_at);
    const std::string assertion =
        sign_rs256_jwt(R"({"alg":"RS256","typ":"JWT"})", claims, credentials.private_key.text);
    const core::HttpsClient client = build_integration_client(endpoints);
    core::HttpsRequest request;
    request.method = core::HttpsRequest::Method::post;
    request.url = endpoints.google_token_url;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = core::form_urlencode({{"grant_type", std::string(kGrantType)}, {"assertion", assertion}});
    const nlohmann::json answer = read_provider_response(send_integration_request(client, request), kLabel);
    const std::string* token = string_at(answer, "/access_token");
    if (!token) refuse("Google authorization did not return an access token.");
    // The token goes into the reports' Authorization header; a peer's line break there would add headers of its own.
    // An empty one is taken as it is: the reports then answer for themselves.
    if (!std::all_of(token->begin(), token->end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        refuse("Google authorization returned an access token that cannot be used.");
    return *token;
}

} // namespace quill::ai
