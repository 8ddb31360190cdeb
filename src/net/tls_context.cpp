#include "net/tls_context.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <arpa/inet.h>
#include <sys/stat.h>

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

// The variable's value as OpenSSL reads it (ignored in a set-user-ID program), else `fallback`.
std::string setting(const char* variable, const char* fallback) {
    const char* value = ::secure_getenv(variable);
    return value ? value : fallback;
}

// One line saying which file `path` is now and when it last changed; a replaced or rewritten file, and a
// directory with an entry added or removed, give another line.
std::string path_stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path + " missing\n";
    auto moment = [](const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
    return path + " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
           " " + moment(st.st_mtim) + " " + moment(st.st_ctim) + "\n";
}

// What SSL_CTX_set_default_verify_paths reads, as text that differs whenever it would read something else;
// none when the store is named by a URI, which can be anything and so is always read afresh.
std::optional<std::string> trust_store_stamp() {
    if (::secure_getenv("SSL_CERT_URI")) return std::nullopt;
    std::string stamp = path_stamp(setting(X509_get_default_cert_file_env(), X509_get_default_cert_file()));
    const std::string dirs = setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        stamp += path_stamp(dirs.substr(start, end - start));
        start = end + 1;
    }
    return stamp;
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

SslCtxPtr another_reference(SSL_CTX* ctx) {
    SSL_CTX_up_ref(ctx);
    return SslCtxPtr(ctx);
}

// The context connections share and the stamp of the store it loaded.
struct SharedContext {
    std::mutex mutex;
    std::string stamp;
    SslCtxPtr ctx;
};

} // namespace

std::string take_ssl_error() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS failure";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown TLS failure";
}

SslCtxPtr client_context() {
    // Stamped before loading: a change made while the store loads is seen by the next connection.
    auto stamp = trust_store_stamp();
    if (!stamp) return make_client_context();
    // Never destroyed: freeing it at exit could come after OpenSSL has cleaned itself up.
    static auto* shared = new SharedContext;
    std::lock_guard lock(shared->mutex);
    if (!shared->ctx || *stamp != shared->stamp) {
        shared->ctx.reset(); // a changed store is never trusted again, even when loading the new one fails
        shared->ctx = make_client_context();
        shared->stamp = std::move(*stamp);
    }
    return another_reference(shared->ctx.get());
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
