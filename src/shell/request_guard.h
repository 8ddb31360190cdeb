// The UI server's admission rules, decided from the request line and headers before any body is read.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quill::shell {

// A per-launch secret: 32 random bytes as 64 lowercase hex digits.
std::string make_launch_secret();

// Equal texts, compared in time that does not depend on where they differ.
bool secret_equals(std::string_view given, std::string_view secret);

inline constexpr std::string_view kSessionCookie = "quillstone_session";

struct RequestView {
    std::string method;
    std::string path;
    // Header names in lower case.
    std::multimap<std::string, std::string> headers;
    // The value of "token" in the query, when the query has one.
    std::string token;
    bool has_token = false;
};

enum class Admission {
    allowed,
    open_session,   // GET /?token=<secret>: set the cookie and redirect to "/"
    unauthorized,   // 401: no valid cookie or bearer
    forbidden,      // 403: wrong Host or Origin
    unsupported,    // 415: a POST without Content-Type application/json
    bad_method,     // 405
};

struct GuardConfig {
    std::string secret;
    int port = 0;
};

Admission admit(const RequestView& request, const GuardConfig& config);

// The page's own origin, "http://127.0.0.1:<port>".
std::string own_origin(int port);

}  // namespace quill::shell
