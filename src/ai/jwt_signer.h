// The compact RS256 JSON Web Token (RFC 7515) that a Google service account signs to ask for an access token.
#pragma once

#include <string>
#include <string_view>

namespace quill::ai {

// Unpadded base64url (RFC 4648, section 5).
std::string base64url(std::string_view bytes);

// header "." claims "." signature, each part unpadded base64url of the given JSON texts and of the RSASSA-PKCS1-v1_5
// SHA-256 signature over the first two. Throws AiFailure: "The Google service-account private key is not valid."
// when the PEM text is no RSA private key, "Unable to sign the Google authorization request: " and the signer's
// reason otherwise. No sentence quotes the key.
std::string sign_rs256_jwt(std::string_view header_json, std::string_view claims_json, std::string_view private_key_pem);

} // namespace quill::ai
