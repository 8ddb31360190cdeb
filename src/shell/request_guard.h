// The UI server's admission rules, decided from the request line and headers before any body byte is read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace quill::shell {

// A per-launch secret: 32 random bytes as 64 lowercase hex digits.
std::string make_launch_secret();

// Equal texts, compared in time that does not depend on where they differ.
bool secret_equals(std::string_view given, std::string_view secret);

struct RequestView {
    std::string method;
    // Percent-decoded, without the query; the same path the server routes by.
    std::string path;
    // Header names in lower case.
    std::multimap<std::string, std::string> headers;
    // The value of "token" in the query, when the query has one.
    std::string token;
    bool has_token = false;
};

enum class Admission {
    allowed,
    unauthorized,    // 401: no valid bearer where one is needed, or a secret in the address
    forbidden,       // 403: wrong Host or Origin
    unsupported,     // 415: a POST without Content-Type application/json, or an encoded body
    bad_method,      // 405
    length_required, // 411: a body framed by Transfer-Encoding instead of Content-Length
    too_large,       // 413: a Content-Length past the limit
    bad_request,     // 400: a Content-Length that is no number
};

struct GuardConfig {
    std::string secret;
    int port = 0;
    std::uint64_t max_body = 64u << 20;
};

Admission admit(const RequestView& request, const GuardConfig& config);

// True for the paths that carry the program's data (/ipc/..., /events); every other path is one of the page's own
// files, which need no secret.
bool needs_secret(std::string_view path);

// The page's own origin, "http://127.0.0.1:<port>".
std::string own_origin(int port);

} // namespace quill::shell
