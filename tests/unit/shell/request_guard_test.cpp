/*
 * Tests the gate that decides about a local HTTP request before it is served. request builds a
 * view from method, path, headers and an optional token from the address, and admit judges it
 * against the secret and port in GuardConfig. One large table gives the expected verdict for each
 * request, and many rows differ from an admitted one in a single point. A last test checks the
 * shape of the launch secret itself.
 */
#include "shell/request_guard.h"

#include <gtest/gtest.h>

namespace quill::shell {
namespace {

// Has the same form as a real launch secret: 64 lowercase hex digits.
const std::string kSecret(64, 'a');
constexpr int kPort = 4321;

// The headers are a multimap so that a row can repeat one, such as two hosts or two bearers, both
// of which are refused. A missing token becomes empty text with the flag false, which keeps it
// apart from a token that is present but empty.
RequestView request(std::string method, std::string path, std::multimap<std::string, std::string> headers,
                    std::optional<std::string> token = std::nullopt) {
    RequestView view{std::move(method), std::move(path), std::move(headers), token.value_or(""), token.has_value()};
    return view;
}

TEST(RequestGuard, AdmitsThePageFilesOpenlyAndTheDataOnlyWithTheBearerSecret) {
    // The host header must be present once and match this address and port. Even "localhost:4321"
    // is forbidden, and a correct bearer does not make up for a foreign host.
    const std::string host = "127.0.0.1:4321";
    // An origin may be absent, but one that is sent must be this one, for GET as well as POST. The
    // text "null", which browsers send for opaque origins, is refused like any foreign site.
    const std::string origin = "http://127.0.0.1:4321";
    // Carries the correct secret, so the rows that use it show that a cookie is not accepted as a
    // credential at all.
    const std::string cookie = "quillstone_session=" + kSecret;
    // The scheme name may be in any case, while the secret after it has to match.
    const std::string bearer = "Bearer " + kSecret;
    // Required for a POST, in any case and with parameters such as a charset allowed. A missing or
    // different type is unsupported.
    const std::string json = "application/json";
    struct Case {
        const char* what;
        RequestView view;
        Admission expected;
    };
    // Some rows also fix the order of the checks. The put has no content type and is still judged
    // by its method. The last row has no credentials, yet its length of 999999999 gives too_large
    // and not unauthorized. The limit is inclusive: 67108864 bytes, which is 64 * 1024 * 1024,
    // pass and 67108865 do not. A number too long for 64 bits counts as too large, whereas "12a"
    // is a bad request. A token in the address is refused even when it is the right secret.
    const Case cases[] = {
        {"the page needs no secret", request("GET", "/", {{"host", host}}), Admission::allowed},
        {"nor do its assets", request("HEAD", "/assets/x.js", {{"host", host}}), Admission::allowed},
        {"a secret in the address is refused", request("GET", "/", {{"host", host}}, kSecret), Admission::unauthorized},
        {"wherever it is", request("GET", "/index.html", {{"host", host}}, std::string(64, 'b')),
         Admission::unauthorized},
        {"events without credentials", request("GET", "/events", {{"host", host}}), Admission::unauthorized},
        {"events with the cookie of old", request("GET", "/events", {{"host", host}, {"cookie", cookie}}),
         Admission::unauthorized},
        {"events with the bearer", request("GET", "/events", {{"host", host}, {"authorization", bearer}}),
         Admission::allowed},
        {"bearer scheme in any case",
         request("GET", "/events", {{"host", host}, {"authorization", "bEaReR " + kSecret}}), Admission::allowed},
        {"wrong bearer", request("GET", "/events", {{"host", host}, {"authorization", "Bearer x"}}),
         Admission::unauthorized},
        {"two bearers",
         request("GET", "/events", {{"host", host}, {"authorization", bearer}, {"authorization", bearer}}),
         Admission::unauthorized},
        {"other host", request("GET", "/", {{"host", "localhost:4321"}}), Admission::forbidden},
        {"other port", request("GET", "/", {{"host", "127.0.0.1:80"}, {"authorization", bearer}}),
         Admission::forbidden},
        {"no host", request("GET", "/", {}), Admission::forbidden},
        {"two hosts", request("GET", "/", {{"host", host}, {"host", host}}), Admission::forbidden},
        {"rebinding with the secret",
         request("GET", "/events", {{"host", "evil.example:4321"}, {"authorization", bearer}}), Admission::forbidden},
        {"post from the page",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"origin", origin}, {"content-type", json}}),
         Admission::allowed},
        {"post with charset",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", "Application/JSON; charset=utf-8"}}),
         Admission::allowed},
        {"post with the cookie of old",
         request("POST", "/ipc/x", {{"host", host}, {"cookie", cookie}, {"origin", origin}, {"content-type", json}}),
         Admission::unauthorized},
        {"post from another site",
         request(
             "POST", "/ipc/x",
             {{"host", host}, {"authorization", bearer}, {"origin", "http://evil.example"}, {"content-type", json}}),
         Admission::forbidden},
        {"post from an opaque frame",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"origin", "null"}, {"content-type", json}}),
         Admission::forbidden},
        {"post to a page file without the secret",
         request("POST", "/index.html", {{"host", host}, {"content-type", json}}), Admission::unauthorized},
        {"form post",
         request("POST", "/ipc/x", {{"host", host}, {"authorization", bearer}, {"content-type", "text/plain"}}),
         Admission::unsupported},
        {"post without type", request("POST", "/ipc/x", {{"host", host}, {"authorization", bearer}}),
         Admission::unsupported},
        {"get from another site",
         request("GET", "/events", {{"host", host}, {"authorization", bearer}, {"origin", "http://evil.example"}}),
         Admission::forbidden},
        {"put", request("PUT", "/ipc/x", {{"host", host}, {"authorization", bearer}}), Admission::bad_method},
        {"chunked body",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", json}, {"transfer-encoding", "chunked"}}),
         Admission::length_required},
        {"compressed body",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", json}, {"content-encoding", "gzip"}}),
         Admission::unsupported},
        {"identity encoding is none",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", json}, {"content-encoding", "identity"}}),
         Admission::allowed},
        {"largest body",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", json}, {"content-length", "67108864"}}),
         Admission::allowed},
        {"one byte more",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", json}, {"content-length", "67108865"}}),
         Admission::too_large},
        {"a length past any number",
         request("POST", "/ipc/x",
                 {{"host", host},
                  {"authorization", bearer},
                  {"content-type", json},
                  {"content-length", "99999999999999999999999"}}),
         Admission::too_large},
        {"a length that is no number",
         request("POST", "/ipc/x",
                 {{"host", host}, {"authorization", bearer}, {"content-type", json}, {"content-length", "12a"}}),
         Admission::bad_request},
        {"a refused secret is no excuse for a body",
         request("GET", "/events", {{"host", host}, {"content-length", "999999999"}}), Admission::too_large},
    };
    // Rows share no state, so they can be added or moved freely; `what` names the one that fails.
    for (const Case& c : cases)
        EXPECT_EQ(admit(c.view, GuardConfig{kSecret, kPort}), c.expected) << c.what;
}

TEST(RequestGuard, LaunchSecretIs64LowercaseHexDigitsAndFresh) {
    const std::string first = make_launch_secret();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two calls in one process must differ, so the secret cannot be a constant or be made once and
    // kept.
    EXPECT_NE(first, make_launch_secret());
}

} // namespace
} // namespace quill::shell
