// The program's one HTTPS client (libcurl with OpenSSL), shared by the update check, the AI providers and the
// Google requests. Every request gets its own handle, so nothing (connection, cookie, session) carries from one
// request to the next. Certificates and host names are always checked against the system store, or the file named
// by SSL_CERT_FILE; the system's proxy variables (https_proxy, no_proxy) are honoured, which changes nothing of
// that check. There is no switch that turns it off.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill::core {

struct HttpsLimits {
    // Covers connecting, sending, waiting and reading the whole body.
    std::chrono::milliseconds total{90'000};
    std::chrono::milliseconds connect{15'000};
    // A body past this stops the transfer.
    std::size_t body_limit = 8 * 1024 * 1024;
    // Followed only to other HTTPS addresses, and only where a caller asks for it.
    bool follow_redirects = false;
};

struct HttpsRequest {
    enum class Method { get, post };
    Method method = Method::get;
    std::string url;
    // Whole header lines, "Name: value".
    std::vector<std::string> headers;
    std::string body;
};

struct HttpsResponse {
    enum class Failure {
        none,
        // No complete answer: DNS, connection, TLS, time-out, a transfer cut off.
        transport,
        // The body passed HttpsLimits::body_limit; the transfer was stopped there.
        too_large,
    };
    Failure failure = Failure::none;
    // curl's one-line description of the failure; never holds a header or a body.
    std::string error;
    // The status of the answer's status line; 0 when none arrived.
    long status = 0;
    std::string body;
};

// The client library could not be set up or refused an option; what() is its description.
class HttpsSetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HttpsClient {
  public:
    // Throws HttpsSetupError when the library cannot be initialised.
    explicit HttpsClient(HttpsLimits limits = {});

    // Sends one request and waits for its whole answer. Throws HttpsSetupError only, also for a header line that
    // holds CR, LF or NUL, which is never sent.
    HttpsResponse send(const HttpsRequest& request) const;

    // Sends all requests at once and hands each answer to `on_answer` (its index, the answer) as it completes;
    // when `on_answer` gives false, the requests still running are abandoned. Throws HttpsSetupError only.
    void send_together(const std::vector<HttpsRequest>& requests,
                       const std::function<bool(std::size_t, HttpsResponse&)>& on_answer) const;

    const HttpsLimits& limits() const { return limits_; }

  private:
    HttpsLimits limits_;
};

} // namespace quill::core
