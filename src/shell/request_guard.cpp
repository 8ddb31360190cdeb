/*
 * Decides from a request's method, path and headers whether the server goes on with it, and makes
 * the secret that the decision rests on. admit() runs its checks in a fixed order and returns the
 * first refusal, so the order settles which answer a request with several faults gets. No state is
 * kept between calls.
 */
#include "shell/request_guard.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>

namespace quill::shell {

namespace {

// Sets repeated afresh on each call, so callers can reuse one flag. The pointer leads into the
// request's own headers and is null when the header is absent; name must be in lower case.
const std::string* single_header(const RequestView& request, const std::string& name, bool& repeated) {
    const auto [first, last] = request.headers.equal_range(name);
    repeated = first != last && std::next(first) != last;
    return first == last ? nullptr : &first->second;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool bearer_matches(const RequestView& request, const std::string& secret) {
    bool repeated = false;
    const std::string* value = single_header(request, "authorization", repeated);
    if (!value || repeated) return false;
    const std::string_view text = *value;
    constexpr std::string_view kScheme = "bearer ";
    // The scheme matches in any letter case and something must follow it: "Bearer " alone has 7
    // characters and is refused.
    if (text.size() <= kScheme.size() || lower(text.substr(0, kScheme.size())) != kScheme) return false;
    return secret_equals(trim(text.substr(kScheme.size())), secret);
}

bool json_content_type(const RequestView& request) {
    bool repeated = false;
    const std::string* value = single_header(request, "content-type", repeated);
    if (!value || repeated) return false;
    const std::string_view text = *value;
    // Parameters are cut off at the semicolon, so "Application/JSON; charset=utf-8" passes.
    return lower(trim(text.substr(0, text.find(';')))) == "application/json";
}

} // namespace

std::string make_launch_secret() {
    std::array<unsigned char, 32> bytes{};
    // RAND_bytes returns 1 on success. Going on after a failure would leave the array at its zeros
    // and make the secret predictable.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("Unable to create the launch secret: the system random source failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xaf becomes "af".
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

bool secret_equals(std::string_view given, std::string_view secret) {
    // An empty secret matches nothing, so a default GuardConfig admits no request that needs a
    // bearer. The sizes must agree because the comparison reads secret.size() bytes from both
    // texts.
    if (secret.empty() || given.size() != secret.size()) return false;
    return CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

std::string own_origin(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool needs_secret(std::string_view path) {
    // The slash keeps the match to whole path segments: "/ipc/x" needs the secret, "/ipcx" does
    // not.
    return path == "/events" || path == "/ipc" || path.starts_with("/ipc/");
}

namespace {

// Bodies come with a Content-Length only: a chunked or compressed body could grow past any limit checked up front.
Admission framing(const RequestView& request, std::uint64_t max_body) {
    if (request.headers.contains("transfer-encoding")) return Admission::length_required;
    const auto [first, last] = request.headers.equal_range("content-encoding");
    for (auto it = first; it != last; ++it)
        if (lower(trim(it->second)) != "identity") return Admission::unsupported;
    bool repeated = false;
    const std::string* length = single_header(request, "content-length", repeated);
    if (!length) return Admission::allowed;
    const std::string_view text = trim(*length);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" leaves end short of the
    // text and is refused; "-1" is an invalid argument for an unsigned value.
    if (repeated || text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
        return Admission::bad_request;
    // A number too big for 64 bits is still all digits, so it gets past the check above and is
    // reported as too large. A length equal to max_body is allowed.
    if (error == std::errc::result_out_of_range || value > max_body) return Admission::too_large;
    return Admission::allowed;
}

} // namespace

Admission admit(const RequestView& request, const GuardConfig& config) {
    // A page of another site that resolves its own name to 127.0.0.1 (DNS rebinding) sends its own Host.
    bool repeated = false;
    const std::string* host = single_header(request, "host", repeated);
    // The match is exact and includes the port: with port 8080, "localhost:8080" is refused.
    if (!host || repeated || *host != "127.0.0.1:" + std::to_string(config.port)) return Admission::forbidden;

    // Any Origin that is not the page's own is another site's request, whatever it carries.
    const std::string* origin = single_header(request, "origin", repeated);
    // A request without an Origin header goes on to the later checks.
    if (repeated || (origin && *origin != own_origin(config.port))) return Admission::forbidden;

    if (const Admission frame = framing(request, config.max_body); frame != Admission::allowed) return frame;

    // The secret never travels in an address, where history, logs and Referer headers keep it.
    if (request.has_token) return Admission::unauthorized;

    const bool is_get = request.method == "GET" || request.method == "HEAD";
    if (!is_get && request.method != "POST") return Admission::bad_method;
    // Only reads get this exemption; a POST needs the bearer whatever its path.
    if (is_get && !needs_secret(request.path)) return Admission::allowed;

    // Only the bearer header counts: a browser adds no such header on its own to another site's request.
    if (!bearer_matches(request, config.secret)) return Admission::unauthorized;
    if (is_get) return Admission::allowed;
    if (!json_content_type(request)) return Admission::unsupported;
    return Admission::allowed;
}

} // namespace quill::shell
