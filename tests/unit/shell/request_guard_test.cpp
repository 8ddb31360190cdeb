#include "shell/request_guard.h"

#include <gtest/gtest.h>

namespace quill::shell {
namespace {

const std::string kSecret(64, 'a');
constexpr int kPort = 4321;

RequestView request(std::string method, std::string path, std::multimap<std::string, std::string> headers,
                    std::optional<std::string> token = std::nullopt) {
    RequestView view{std::move(method), std::move(path), std::move(headers), token.value_or(""), token.has_value()};
    return view;
}

TEST(RequestGuard, AdmitsOnlyTheOwnPageWithTheSecret) {
    const std::string host = "127.0.0.1:4321";
    const std::string origin = "http://127.0.0.1:4321";
    const std::string cookie = "quillstone_session=" + kSecret;
    const std::string bearer = "Bearer " + kSecret;
    struct Case {
        const char* what;
        RequestView view;
        Admission expected;
    };
    const Case cases[] = {
        {"token opens the session", request("GET", "/", {{"host", host}}, kSecret), Admission::open_session},
        {"wrong token", request("GET", "/", {{"host", host}}, std::string(64, 'b')), Admission::unauthorized},
        {"short token", request("GET", "/", {{"host", host}}, "aaaa"), Admission::unauthorized},
        {"empty token", request("GET", "/", {{"host", host}}, ""), Admission::unauthorized},
        {"no credentials", request("GET", "/", {{"host", host}}), Admission::unauthorized},
        {"cookie", request("GET", "/assets/x.js", {{"host", host}, {"cookie", "a=b; " + cookie}}), Admission::allowed},
        {"wrong cookie", request("GET", "/", {{"host", host}, {"cookie", "quillstone_session=x"}}),
         Admission::unauthorized},
        {"bearer", request("GET", "/events", {{"host", host}, {"authorization", bearer}}), Admission::allowed},
        {"wrong bearer", request("GET", "/", {{"host", host}, {"authorization", "Bearer x"}}), Admission::unauthorized},
        {"token elsewhere is no login", request("GET", "/index.html", {{"host", host}}, kSecret),
         Admission::unauthorized},
        {"other host", request("GET", "/", {{"host", "localhost:4321"}, {"cookie", cookie}}), Admission::forbidden},
        {"other port", request("GET", "/", {{"host", "127.0.0.1:80"}, {"cookie", cookie}}), Admission::forbidden},
        {"no host", request("GET", "/", {{"cookie", cookie}}), Admission::forbidden},
        {"two hosts", request("GET", "/", {{"host", host}, {"host", host}, {"cookie", cookie}}), Admission::forbidden},
        {"rebinding with the token", request("GET", "/", {{"host", "evil.example:4321"}}, kSecret),
         Admission::forbidden},
        {"post from the page",
         request("POST", "/ipc/x",
                 {{"host", host}, {"cookie", cookie}, {"origin", origin}, {"content-type", "application/json"}}),
         Admission::allowed},
        {"post with charset",
         request("POST", "/ipc/x",
                 {{"host", host},
                  {"cookie", cookie},
                  {"origin", origin},
                  {"content-type", "Application/JSON; charset=utf-8"}}),
         Admission::allowed},
        {"post from another site",
         request("POST", "/ipc/x",
                 {{"host", host},
                  {"cookie", cookie},
                  {"origin", "http://evil.example"},
                  {"content-type", "application/json"}}),
         Admission::forbidden},
        {"post from an opaque frame",
         request("POST", "/ipc/x",
                 {{"host", host}, {"cookie", cookie}, {"origin", "null"}, {"content-type", "application/json"}}),
         Admission::forbidden},
        {"cookie post without origin",
         request("POST", "/ipc/x", {{"host", host}, {"cookie", cookie}, {"content-type", "application/json"}}),
         Admission::forbidden},
        {"bearer post without origin",
         request("POST", "/ipc/x", {{"host", host}, {"authorization", bearer}, {"content-type", "application/json"}}),
         Admission::allowed},
        {"form post", request("POST", "/ipc/x",
                              {{"host", host}, {"cookie", cookie}, {"origin", origin}, {"content-type", "text/plain"}}),
         Admission::unsupported},
        {"post without type", request("POST", "/ipc/x", {{"host", host}, {"authorization", bearer}}),
         Admission::unsupported},
        {"get from another site",
         request("GET", "/events", {{"host", host}, {"cookie", cookie}, {"origin", "http://evil.example"}}),
         Admission::forbidden},
        {"put", request("PUT", "/ipc/x", {{"host", host}, {"authorization", bearer}}), Admission::bad_method},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admit(c.view, GuardConfig{kSecret, kPort}), c.expected) << c.what;
}

TEST(RequestGuard, LaunchSecretIs64LowercaseHexDigitsAndFresh) {
    const std::string first = make_launch_secret();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, make_launch_secret());
}

}  // namespace
}  // namespace quill::shell
