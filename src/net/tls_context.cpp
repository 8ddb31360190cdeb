#include "net/tls_context.h"

#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "net/line_connection.h"

namespace quill::net::detail {

namespace {

std::string strip_brackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

bool is_ip_address(const std::string& text) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

} // namespace

std::string take_ssl_error() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS failure";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown TLS failure";
}

SslCtxPtr make_client_context() {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) throw NetError(NetErrorKind::Tls, "Unable to prepare TLS: " + take_ssl_error());
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
        throw NetError(NetErrorKind::Tls, "Unable to load the system's trusted certificates: " + take_ssl_error());
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

SslPtr make_client_session(SSL_CTX* ctx, const std::string& host) {
    SslPtr ssl(SSL_new(ctx));
    if (!ssl) throw NetError(NetErrorKind::Tls, "Unable to prepare TLS: " + take_ssl_error());
    const std::string name = strip_brackets(host);
    if (is_ip_address(name)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), name.c_str()) != 1)
            throw NetError(NetErrorKind::Tls, "Unable to prepare TLS: invalid IP address " + name);
    } else {
        // Partial wildcards ("a*.example.com") are not accepted as a match.
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl.get(), name.c_str()) != 1 || SSL_set_tlsext_host_name(ssl.get(), name.c_str()) != 1)
            throw NetError(NetErrorKind::Tls, "Unable to prepare TLS: invalid host name " + name);
    }
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!in || !out) {
        BIO_free(in);
        BIO_free(out);
        throw NetError(NetErrorKind::Tls, "Unable to prepare TLS: " + take_ssl_error());
    }
    SSL_set_bio(ssl.get(), in, out); // the session owns both from here
    SSL_set_connect_state(ssl.get());
    return ssl;
}

} // namespace quill::net::detail
