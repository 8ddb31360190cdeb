/*
 * Runs the update check against a live test server and compares its outcome, as JSON or as an
 * error sentence, with the expected text. The environment names the server, and without that the
 * fixture skips each test. Most cases pass a path to one helper, which builds the endpoint, runs
 * the check and flattens result and error into one string. The certificate test changes the
 * process environment and puts it back before asserting.
 */
#include "core/update_check.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/json_writer.h"

namespace quill::core {
namespace {

using namespace std::chrono_literals;

std::string origin() {
    const char* value = std::getenv("UPDATE_TEST_ORIGIN");
    return value ? value : "";
}

// Throws a runtime_error for an address that does not parse. The helper below catches only
// UserError, so a broken setup fails the test instead of passing for an answer of the service.
Url endpoint(const std::string& path) {
    auto url = parse_url(origin() + path);
    if (!url) throw std::runtime_error("bad test endpoint " + path);
    return *url;
}

// Marks a UserError with "error: ", so one string comparison covers both outcomes.
std::string check(const std::string& path, std::chrono::milliseconds limit = kUpdateTimeLimit) {
    try {
        return commands::to_json_text(check_for_updates_at(endpoint(path), limit));
    } catch (const commands::UserError& e) {
        return std::string("error: ") + e.what();
    }
}

// Searching backwards from position 0 can match only at the very start.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        if (origin().empty()) GTEST_SKIP() << "run through update_server.py";
    }
};

TEST_F(UpdateCheck, SendsProductVersionAndAccept) {
    // The Accept header comes back as latestVersion and the query string as notes, so the result
    // itself shows what was sent.
    EXPECT_EQ(check("/echo"),
              R"({"configured":true,"available":false,"currentVersion":"2.3.5",)"
              R"("latestVersion":"application/json","notes":"product=Quillstone&current_version=2.3.5",)"
              R"("downloadUrl":null,"message":"Quillstone is up to date."})");
}

TEST_F(UpdateCheck, AnswersOfTheService) {
    const std::string invalid = "error: The Quillstone update service returned an invalid response: ";
    // Each expected text is compared as a prefix, so an error may go on with further detail. The
    // result for "/to-https" equals that for "/available", which shows that a redirect staying on
    // HTTPS is followed.
    const std::pair<const char*, std::string> cases[] = {
        {"/ok", R"({"configured":true,"available":false,"currentVersion":"2.3.5","latestVersion":null,)"
                R"("notes":null,"downloadUrl":null,"message":"Quillstone is up to date."})"},
        {"/available", R"({"configured":true,"available":true,"currentVersion":"2.3.5","latestVersion":"2.4.0",)"
                       R"("notes":"Faster imports.","downloadUrl":"https://downloads.example/quillstone-2.4.0.deb",)"
                       R"("message":"A newer Quillstone installer is available."})"},
        {"/to-https", R"({"configured":true,"available":true,"currentVersion":"2.3.5","latestVersion":"2.4.0",)"
                      R"("notes":"Faster imports.","downloadUrl":"https://downloads.example/quillstone-2.4.0.deb",)"
                      R"("message":"A newer Quillstone installer is available."})"},
        {"/refused", "error: This product line has been retired."},
        {"/refused-empty", "error: The Quillstone update service is unavailable."},
        {"/refused-bare", "error: The Quillstone update service is unavailable."},
        {"/maintenance", "error: The Quillstone update service is unavailable."},
        {"/maintenance-message", "error: Down for maintenance."},
        {"/gateway", invalid + "unexpected character '<' at line 1, column 1"},
        {"/no-ok", invalid + "the key ok is missing"},
        {"/duplicate", invalid + "duplicate key \"ok\""},
        {"/huge", invalid + "the answer is larger than 1 MiB"},
    };
    for (const auto& [path, expected] : cases) {
        const auto got = check(path);
        EXPECT_TRUE(starts_with(got, expected)) << path << ": " << got;
    }
}

TEST_F(UpdateCheck, NoAnswerInTime) {
    // One second replaces the default limit to keep the test short.
    const auto got = check("/slow", 1s);
    EXPECT_TRUE(starts_with(got, "error: Unable to reach the Quillstone update service: ")) << got;
    EXPECT_NE(got.find("timed out"), std::string::npos) << got;
}

TEST_F(UpdateCheck, RedirectToPlainHttpIsNotFollowed) {
    const auto got = check("/to-http");
    EXPECT_TRUE(starts_with(got, "error: Unable to reach the Quillstone update service: ")) << got;
}

TEST_F(UpdateCheck, PlainHttpEndpointIsRefused) {
    auto url = endpoint("/ok");
    // Only the scheme changes, so host, port and path are those that serve the HTTPS tests.
    url.scheme = "http";
    try {
        check_for_updates_at(url);
        FAIL() << "plain HTTP was used";
    } catch (const commands::UserError& e) {
        // The check is called directly here, so the sentence lacks the "error: " that the helper
        // adds.
        EXPECT_TRUE(starts_with(e.what(), "Unable to reach the Quillstone update service: ")) << e.what();
    }
}

TEST_F(UpdateCheck, ServerOutsideTheTrustedAuthoritiesIsRefused) {
    // Copied because setenv may invalidate the pointer that getenv returned. The test needs both
    // SSL_CERT_FILE and OTHER_CA_FILE to be set.
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    setenv("SSL_CERT_FILE", std::getenv("OTHER_CA_FILE"), 1);
    const auto got = check("/ok");
    // Restored before the assertion, so the tests that follow trust the server again.
    setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    EXPECT_TRUE(starts_with(got, "error: Unable to reach the Quillstone update service: ")) << got;
}

} // namespace
} // namespace quill::core
