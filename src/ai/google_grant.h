// The Google service-account grant: a signed JWT assertion exchanged at Google's OAuth 2.0 token endpoint for a
// short-lived access token (RFC 7523). Nothing of it is kept: every snapshot makes a new assertion and request.
#pragma once

#include <string>
#include <string_view>

#include "ai/endpoints.h"

namespace quill::ai {

inline constexpr std::string_view kAnalyticsReadScope = "https://www.googleapis.com/auth/analytics.readonly";
inline constexpr std::string_view kGrantType = "urn:ietf:params:oauth:grant-type:jwt-bearer";

// The claim set in the order iss, scope, aud, iat, exp (= iat + 3600), as compact JSON.
std::string service_account_claims(std::string_view client_email, std::string_view audience, std::uint64_t issued_at);

// The access token for the service-account document (the stored key file), or AiFailure with one sentence. The
// document and its key are held only for the call and never appear in a sentence.
std::string request_google_access_token(std::string_view service_account_json,
                                        const ServiceEndpoints& endpoints = built_in_endpoints());

} // namespace quill::ai
