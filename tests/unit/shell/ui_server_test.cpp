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

// Answers "echo" with its arguments, "fail" with a rejection, and knows no other name.
bool fake_dispatch(const std::string& name, nlohmann::json arguments, IpcReply reply) {
    if (name == "echo") {
        std::thread([reply, arguments] { reply(true, arguments.dump()); }).detach();
        return true;
    }
    if (name == "fail") {
        reply(false, nlohmann::json("That did not work.").dump());
        return true;
    }
    return false;
}

class UiServerTest : public ::testing::Test {
  protected:
    void SetUp() override { server.start(); }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(5, 0);
        return c;
    }
    httplib::Headers page_headers() const {
        return {{"Cookie", "quillstone_session=" + server.secret()}, {"Origin", own_origin(server.port())}};
    }
    httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) {
        return client().Post(path.c_str(), headers, body, "application/json");
    }

    UiServer server{fake_dispatch};
};

TEST_F(UiServerTest, TheTokenAddressSetsAStrictHttpOnlyCookieAndRedirects) {
    auto res = client().Get(("/?token=" + server.secret()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/");
    EXPECT_EQ(res->get_header_value("Set-Cookie"),
              "quillstone_session=" + server.secret() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + server.secret());
}

TEST_F(UiServerTest, RefusesBeforeAnyCommandRuns) {
    EXPECT_EQ(client().Get("/")->status, 401);
    EXPECT_EQ(client().Get("/?token=0000")->status, 401);
    EXPECT_EQ(post("/ipc/echo", "{}", {{"Origin", own_origin(server.port())}})->status, 401);

    httplib::Headers wrong_host = page_headers();
    wrong_host.emplace("Host", "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(client().Get("/", wrong_host)->status, 403);

    httplib::Headers wrong_origin = {{"Cookie", "quillstone_session=" + server.secret()},
                                     {"Origin", "http://127.0.0.1:1"}};
    EXPECT_EQ(post("/ipc/echo", "{}", wrong_origin)->status, 403);
    EXPECT_EQ(post("/ipc/echo", "{}", {{"Cookie", "quillstone_session=" + server.secret()}})->status, 403);

    auto plain = client().Post("/ipc/echo", page_headers(), "{}", "text/plain");
    EXPECT_EQ(plain->status, 415);
}

TEST_F(UiServerTest, CommandsAnswerWithTheirJsonAndTheirSentences) {
    auto ok = post("/ipc/echo", R"({"a":[1,2]})", page_headers());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"a":[1,2]})");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");

    // No Origin is fine with the bearer header (scripts and tests, not browsers).
    auto bearer = post("/ipc/echo", "{}", {{"Authorization", "Bearer " + server.secret()}});
    EXPECT_EQ(bearer->status, 200);

    auto failed = post("/ipc/fail", "{}", page_headers());
    EXPECT_EQ(failed->status, 400);
    EXPECT_EQ(failed->body, "\"That did not work.\"");

    auto unknown = post("/ipc/Echo%20", "{}", page_headers());
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "\"Command Echo  not found\"");

    EXPECT_EQ(post("/ipc/echo", "[1]", page_headers())->body, "\"The command arguments must be one JSON object.\"");
    auto bad = post("/ipc/echo", "{", page_headers());
    EXPECT_EQ(bad->status, 400);
    EXPECT_TRUE(nlohmann::json::parse(bad->body).get<std::string>().starts_with(
        "The command arguments are not valid JSON: "));
}

TEST_F(UiServerTest, ServesTheEmbeddedPageWithItsPolicyAndTypes) {
    auto index = client().Get("/", page_headers());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(index->get_header_value("Content-Security-Policy"), std::string(kContentSecurityPolicy));
    EXPECT_EQ(index->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(index->body.find("<title>Quillstone</title>"), std::string::npos);

    for (const EmbeddedFile& file : embedded_files()) {
        auto res = client().Get(std::string(file.path).c_str(), page_headers());
        ASSERT_TRUE(res) << file.path;
        EXPECT_EQ(res->body.size(), file.content.size()) << file.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), file.content_type) << file.path;
    }
    EXPECT_EQ(client().Get("/missing.js", page_headers())->status, 404);
}

TEST(EmbeddedFiles, CarryTheIndexAndTypesByEnding) {
    ASSERT_NE(find_embedded_file("/"), nullptr);
    EXPECT_EQ(find_embedded_file("/"), find_embedded_file("/index.html"));
    for (const EmbeddedFile& file : embedded_files()) {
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
    std::atomic<bool> connected{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(10, 0);
        std::string buffer;
        c.Get("/events", {{"Authorization", "Bearer " + server.secret()}},
              [&](const char* data, std::size_t size) {
                  buffer.append(data, size);
                  if (buffer.find(": connected\n\n") != std::string::npos) connected = true;
                  const std::size_t at = buffer.find("event: ");
                  if (at != std::string::npos && buffer.find("\n\n", at) != std::string::npos) {
                      received.set_value(buffer.substr(at));
                      return false;
                  }
                  return true;
              });
    });
    while (!connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
            return true;
        });
    });
    while (!connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();  // returns only once the stream's thread has finished
    reader.join();
}

}  // namespace
}  // namespace quill::shell
