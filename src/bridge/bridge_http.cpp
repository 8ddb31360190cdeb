/*
 * Decides from the method, target and headers whether a request may go on, extracts its bearer
 * token, and builds the JSON answers. Header checks go through values_of, which gathers every
 * header of a name, so a repeated header is noticed instead of the first one being taken. The gate
 * does not look at the token: a missing or malformed one becomes an empty optional, and the
 * protocol decides whether the action needs it.
 */
#include "bridge/bridge_http.h"

#include "bridge/bridge_error.h"

namespace quill::bridge {
namespace {

namespace bhttp = boost::beast::http;

// Folds ASCII letters only, so the result does not depend on the locale: "Host" equals "host", and
// other bytes must be identical.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Accepts 0x20 to 0x7e. A tab (0x09) lies below that range and passes only when asked for; an
// empty value passes.
bool visible_ascii(std::string_view value, bool tabs) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte > 0x7e) && !(tabs && c == '\t')) return false;
    }
    return true;
}

// The values of every header of that name.
std::vector<std::string_view> values_of(const HeaderList& headers, std::string_view name) {
    std::vector<std::string_view> values;
    for (const auto& [field, value] : headers)
        if (same_name(field, name)) values.emplace_back(value);
    return values;
}

// Exactly one such header, of visible ASCII, equal to `expected` byte for byte.
bool single_value_is(const HeaderList& headers, std::string_view name, std::string_view expected) {
    const auto values = values_of(headers, name);
    return values.size() == 1 && visible_ascii(values.front(), false) && values.front() == expected;
}

std::string error_json(std::string_view code) {
    // Codes are fixed ASCII texts of our own: nothing in them needs escaping.
    return std::string(R"({"error":")").append(code).append("\"}");
}

} // namespace

bool check_bridge_http_request(std::string_view method, std::string_view target, const HeaderList& headers) {
    if (method != "POST") return false;
    if (target != "/v2/email") return false; // a query, even a bare "?", makes it another target
    if (!single_value_is(headers, "host", "127.0.0.1:41873")) return false;
    // The presence of the header is enough to refuse, even with an empty value.
    if (!values_of(headers, "origin").empty()) return false;
    if (!values_of(headers, "sec-fetch-site").empty()) return false;
    return single_value_is(headers, "content-type", "application/json");
}

std::optional<std::string> bearer_token(const HeaderList& headers) {
    const auto values = values_of(headers, "authorization");
    // Two Authorization headers yield no token, since neither can be preferred.
    if (values.size() != 1) return std::nullopt;
    const std::string_view value = values.front();
    constexpr std::string_view kScheme = "Bearer ";
    if (value.size() < kScheme.size() || !visible_ascii(value, true) || !value.starts_with(kScheme))
        return std::nullopt;
    // A header with nothing after the scheme and its space gives an empty token, not none;
    // split_bearer later refuses it for want of a colon.
    return std::string(value.substr(kScheme.size()));
}

BridgeResponse bridge_error_response(std::string_view code, unsigned version) {
    BridgeResponse response{bhttp::status::bad_request, version};
    response.set(bhttp::field::content_type, "application/json");
    response.body() = error_json(code);
    return response;
}

BridgeResponse bridge_answer_response(std::string answer, unsigned version) {
    // An answer of exactly 262,144 bytes still passes; one byte more turns the status from 200 to
    // 400.
    if (answer.size() > kMaxBridgeAnswer) return bridge_error_response(kLimit, version);
    BridgeResponse response{bhttp::status::ok, version};
    response.set(bhttp::field::content_type, "application/json");
    response.body() = std::move(answer);
    return response;
}

} // namespace quill::bridge
