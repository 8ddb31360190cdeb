// The bridge's HTTP gate and answers: which requests may go on to the protocol, the bearer token they carry, and
// the two forms of answer (200 with the answer object, 400 with {"error":<code>}).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quill::bridge {

inline constexpr std::size_t kMaxBridgeBody = 8192;
inline constexpr std::size_t kMaxBridgeAnswer = 262144;

// Header names as received (matched without regard to case) with their values.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True only for a POST to exactly "/v2/email" (no query, not even a bare "?") with Host "127.0.0.1:41873", no
// Origin, no Sec-Fetch-Site and Content-Type exactly "application/json": what a local client that is no web page
// sends. Compared values must be visible ASCII.
bool check_bridge_http_request(std::string_view method, std::string_view target, const HeaderList& headers);

// The token of an "Authorization: Bearer <token>" header of visible ASCII (tabs allowed), the scheme written
// exactly so; none for any other form, which is no error here.
std::optional<std::string> bearer_token(const HeaderList& headers);

using BridgeResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Status 400, Content-Type application/json, {"error":<code>}; no other header.
BridgeResponse bridge_error_response(std::string_view code, unsigned version = 11);
// Status 200 with the compact answer; "quil.limit" in its place when it would be longer than 262,144 bytes.
BridgeResponse bridge_answer_response(std::string answer, unsigned version = 11);

} // namespace quill::bridge
