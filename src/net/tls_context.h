// OpenSSL objects behind the TLS layer of a connection (internal to quill_net).
#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

namespace quill::net::detail {

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A client context trusting the system store (SSL_CERT_FILE / SSL_CERT_DIR when set) with peer checks on.
// Loading the store costs many times a handshake, so connections share one context for as long as the store
// would load the same: a new one is made once SSL_CERT_FILE or SSL_CERT_DIR names something else, or the file
// or a directory they name has changed (a bundle rewritten, a certificate added or removed). Thread-safe.
SslCtxPtr client_context();

// A client session for `host` over memory BIOs: SNI for names, and the name or IP address the
// certificate must match.
SslPtr make_client_session(SSL_CTX* ctx, const std::string& host);

// The newest error of OpenSSL's queue as a short text, and the queue cleared.
std::string take_ssl_error();

} // namespace quill::net::detail
