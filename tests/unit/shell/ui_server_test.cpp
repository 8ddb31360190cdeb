/*
 * Runs a real UiServer on the loopback address and talks to it over HTTP, with fake_dispatch in
 * place of the real commands. A request passes the server's checks of host, secret, origin, method
 * and body type, then reaches the dispatcher, whose reply becomes the status and the JSON body.
 * Embedded files are served without the secret, while commands and the event stream need it as a
 * bearer header. The fixture starts a new server for each of its tests, because port and secret
 * are read from the running server.
 */
#include "shell/ui_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "shell/request_guard.h"
#include "shell/static_files.h"

namespace quill::shell {
namespace {

using commands::ReplyStatus;

// Answers "echo" with its arguments from another thread, "fail" with a sentence, and knows no other name.
void fake_dispatch(const std::string& name, nlohmann::json arguments, IpcReply reply) {
    // The thread copies reply and arguments because this function returns before the thread is
    // done with them. It also makes the server cope with a reply that comes late and from another
    // thread.
    if (name == "echo")
        std::thread([reply, arguments] { reply({ReplyStatus::success, arguments.dump()}); }).detach();
    else if (name == "fail")
        reply({ReplyStatus::failure, "That did not work."});
    else
        reply({ReplyStatus::not_found, "Command " + name + " not found"});
}

class UiServerTest : public ::testing::Test {
  protected:
    // Runs before the test body, so port(), secret() and address() are asked of a server that has
    // been started.
    void SetUp() override { server.start(); }

    // Each call builds a new client, so requests do not share a connection and one that the server
    // closed can't affect the next. The read time-out turns a missing answer into an empty Result
    // after five seconds.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(5, 0);
        return c;
    }
    // The headers of a request from the server's own page: the secret as a bearer token, and the
    // origin that belongs to this port.
    httplib::Headers page_headers() const {
        return {{"Authorization", "Bearer " + server.secret()}, {"Origin", own_origin(server.port())}};
    }
    // The Result is empty when no answer came at all, so it has to be tested before it is
    // dereferenced.
    httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) {
        return client().Post(path.c_str(), headers, body, "application/json");
    }

    UiServer server{fake_dispatch};
};

TEST_F(UiServerTest, TheAddressCarriesTheSecretInTheFragmentAndNoAnswerSetsACookie) {
    // Browsers keep the part after # to themselves, so opening this address does not put the
    // secret into the request.
    EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(server.port()) + "/#token=" + server.secret());
    auto page = client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    // The plain page answers 200 without a secret, yet the same page with the secret in its query
    // is refused: a token there is not accepted as a login.
    auto old_login = client().Get(("/?token=" + server.secret()).c_str());
    ASSERT_TRUE(old_login);
    EXPECT_EQ(old_login->status, 401);
    EXPECT_FALSE(old_login->has_header("Set-Cookie"));
}

TEST_F(UiServerTest, RefusesBeforeAnyCommandRunsAndClosesTheConnection) {
    const std::string origin = own_origin(server.port());
    const std::string bearer = "Bearer " + server.secret();
    // The type stays null for the GET cases, which send no body.
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        httplib::Headers headers;
        const char* type;
        int status;
    };
    // The cases are built to differ from an acceptable request in one point, so the status names
    // the check that refused it. The text/plain case, for instance, has the right secret and
    // leaves out Origin, which is allowed, so 415 can only come from the body type. A command that
    // did reach echo would answer 200.
    const Case cases[] = {
        {"no secret", "POST", "/ipc/echo", {{"Origin", origin}}, "application/json", 401},
        {"the secret as a cookie",
         "POST",
         "/ipc/echo",
         {{"Origin", origin}, {"Cookie", "quillstone_session=" + server.secret()}},
         "application/json",
         401},
        {"events without the secret", "GET", "/events", {}, nullptr, 401},
        {"wrong host", "GET", "/", {{"Host", "localhost:" + std::to_string(server.port())}}, nullptr, 403},
        {"wrong origin",
         "POST",
         "/ipc/echo",
         {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}},
         "application/json",
         403},
        {"not JSON", "POST", "/ipc/echo", {{"Authorization", bearer}}, "text/plain", 415},
        {"compressed",
         "POST",
         "/ipc/echo",
         {{"Authorization", bearer}, {"Content-Encoding", "gzip"}},
         "application/json",
         415},
        {"other method", "PUT", "/ipc/echo", {{"Authorization", bearer}}, "application/json", 405},
    };
    for (const Case& c : cases) {
        httplib::Result res = std::string(c.method) == "GET"   ? client().Get(c.path, c.headers)
                              : std::string(c.method) == "PUT" ? client().Put(c.path, c.headers, "{}", c.type)
                                                               : client().Post(c.path, c.headers, "{}", c.type);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        // A refused request also ends its connection, so nothing more can be sent over it.
        EXPECT_EQ(res->get_header_value("Connection"), "close") << c.what;
    }
}

TEST_F(UiServerTest, CommandsAnswerWithTheirJsonAndTheirSentences) {
    auto ok = post("/ipc/echo", R"({"a":[1,2]})", page_headers());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // dump() writes compact JSON, so the body matches the text that was sent only because that has
    // no spaces either.
    EXPECT_EQ(ok->body, R"({"a":[1,2]})");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");

    EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-store");

    // No Origin is fine with the bearer header (scripts and tests, not browsers).
    auto bearer = post("/ipc/echo", "{}", {{"Authorization", "Bearer " + server.secret()}});
    EXPECT_EQ(bearer->status, 200);

    auto failed = post("/ipc/fail", "{}", page_headers());
    EXPECT_EQ(failed->status, 400);
    // The sentence travels as a JSON string, hence the quotes inside the expected body.
    EXPECT_EQ(failed->body, "\"That did not work.\"");

    // %20 decodes to a space, so the name looked up is "Echo " with its capital and its trailing
    // space. Nothing is trimmed or folded to lower case, which is why the message has two spaces
    // before "not".
    auto unknown = post("/ipc/Echo%20", "{}", page_headers());
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "\"Command Echo  not found\"");

    // [1] is valid JSON but not an object, so it gets another sentence than the broken text below.
    EXPECT_EQ(post("/ipc/echo", "[1]", page_headers())->body, "\"The command arguments must be one JSON object.\"");
    auto bad = post("/ipc/echo", "{", page_headers());
    EXPECT_EQ(bad->status, 400);
    // Only the start is compared, because the rest is the JSON parser's own wording.
    EXPECT_TRUE(
        nlohmann::json::parse(bad->body).get<std::string>().starts_with("The command arguments are not valid JSON: "));
}

TEST_F(UiServerTest, ServesTheEmbeddedPageWithItsPolicyAndTypes) {
    auto index = client().Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(index->get_header_value("Content-Security-Policy"), std::string(kContentSecurityPolicy));
    // The line above compares the header with the constant it is expected to carry and would pass
    // for any policy; this one pins the ban on framing itself.
    EXPECT_NE(index->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(index->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(index->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(index->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_NE(index->body.find("<title>Quillstone</title>"), std::string::npos);

    for (const EmbeddedFile& file : embedded_files()) {
        // The temporary string lives until the whole call is done, so the pointer from c_str()
        // stays valid for Get.
        auto res = client().Get(std::string(file.path).c_str());
        ASSERT_TRUE(res) << file.path;
        EXPECT_EQ(res->body.size(), file.content.size()) << file.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), file.content_type) << file.path;
    }
    EXPECT_EQ(client().Get("/missing.js")->status, 404);
    // HEAD has to give the status of GET without the content.
    auto head = client().Head("/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
}

TEST(EmbeddedFiles, CarryTheIndexAndTypesByEnding) {
    ASSERT_NE(find_embedded_file("/"), nullptr);
    // Compares pointers: both paths must lead to the same entry, not to two equal ones.
    EXPECT_EQ(find_embedded_file("/"), find_embedded_file("/index.html"));
    for (const EmbeddedFile& file : embedded_files()) {
        // Paths with a leading slash can be requested as they stand, as the fixture's test of the
        // embedded page does.
        EXPECT_TRUE(file.path.starts_with("/")) << file.path;
        if (file.path.ends_with(".js")) {
            EXPECT_EQ(file.content_type, "text/javascript; charset=utf-8");
        }
        if (file.path.ends_with(".css")) {
            EXPECT_EQ(file.content_type, "text/css; charset=utf-8");
        }
        if (file.path.ends_with(".png")) {
            EXPECT_EQ(file.content_type, "image/png");
        }
    }
}

TEST_F(UiServerTest, AnEventStreamReceivesEmittedEvents) {
    std::promise<std::string> received;
    // Written by the reader thread and polled by this one, so it has to be atomic.
    std::atomic<bool> connected{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(10, 0);
        std::string buffer;
        c.Get("/events", {{"Authorization", "Bearer " + server.secret()}}, [&](const char* data, std::size_t size) {
            // A chunk may end anywhere, so the text is collected and searched as a whole.
            buffer.append(data, size);
            if (buffer.find(": connected\n\n") != std::string::npos) connected = true;
            const std::size_t at = buffer.find("event: ");
            // The search for the blank line starts at the event. With ": connected\n\n" in front,
            // the event begins at offset 13, and a search from 0 would stop at the blank line at
            // offset 11 and report an unfinished event.
            if (at != std::string::npos && buffer.find("\n\n", at) != std::string::npos) {
                received.set_value(buffer.substr(at));
                // Returning false ends the Get, so the promise is set once and the thread can be
                // joined.
                return false;
            }
            return true;
        });
    });
    while (!connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Sent only after the greeting has arrived, so the stream is known to be open.
    server.events().emit("quillstone-contacts-changed", "null");
    auto future = received.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), "event: quillstone-contacts-changed\ndata: null\n\n");
    reader.join();
}

TEST(UiServerStop, EndsOpenStreams) {
    UiServer server(fake_dispatch);
    server.start();
    std::atomic<bool> connected{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server.port());
        c.Get("/events", {{"Authorization", "Bearer " + server.secret()}}, [&](const char*, std::size_t) {
            connected = true;
            // The callback does not end the stream by itself, so the reader depends on stop() to
            // finish.
            return true;
        });
    });
    while (!connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop(); // returns only once the stream's thread has finished
    reader.join();
}

} // namespace
} // namespace quill::shell
