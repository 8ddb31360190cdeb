// The Google grant and the Analytics snapshot against local stand-ins of Google's token endpoint and Data API
// (provider_server.py), which check the assertion's signature with the public half of the test's key pair.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai_failure.h"
#include "ai/analytics_snapshot.h"
#include "ai/commands.h"
#include "ai/google_grant.h"
#include "commands/json_writer.h"
#include "database_command_test.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::ai {
namespace {

// An unset variable reads as empty, which the fixtures use to decide on skipping.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One scenario name steers both the token endpoint and the Data API, so a test can let the grant
// succeed and a report fail, or the grant itself fail.
ServiceEndpoints endpoints(const std::string& scenario) {
    const std::string base = env("AI_TEST_ORIGIN") + "/" + scenario;
    return {base, base, base, base, base + "/token", {}};
}

// The key file as Google issues it, with blanks around the address (sent as they are) and a token URI of its own
// (never used).
std::string key_file() {
    // The variable holds the path of the PEM file, not the key. The file's line breaks become
    // escapes when dump() writes the JSON.
    std::ifstream in(env("GOOGLE_TEST_PRIVATE_KEY"));
    std::stringstream pem;
    pem << in.rdbuf();
    return nlohmann::json{{"type", "service_account"},
                          {"project_id", "quill-test"},
                          {"private_key_id", "0123abcd"},
                          {"private_key", pem.str()},
                          {"client_email", " sa@quill-test.iam.gserviceaccount.com"},
                          {"token_uri", "https://elsewhere.invalid/token"}}
        .dump();
}

// Puts results and failures into one string; the "error: " prefix keeps a failure's sentence from
// passing for a result.
template <class F> std::string outcome(F f) {
    try {
        return f();
    } catch (const AiFailure& e) {
        return "error: " + e.sentence();
    }
}

std::string snapshot(const std::string& scenario, const std::string& period = "hour") {
    return outcome([&] {
        // The blanks around the property id must be trimmed, as the expected "123456" shows. The
        // access token is requested inside this call.
        auto got = fetch_google_analytics_snapshot(period, " 123456 ", key_file(), endpoints(scenario));
        // The time differs on each run, so its form is checked first and the field is then emptied
        // to let the rest be compared as text. "2025-03-07T09:00:00.5+00:00" matches; an ending of
        // "Z" does not.
        EXPECT_TRUE(std::regex_match(got.fetched_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")))
            << got.fetched_at;
        got.fetched_at = "";
        return commands::to_json_text(got);
    });
}

class GoogleRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("GOOGLE_TEST_PRIVATE_KEY").empty()) GTEST_SKIP() << "run through provider_server.py";
    }
};

TEST_F(GoogleRequests, GrantAnswers) {
    // A token of the wrong JSON type counts as missing, while a string with a line break or a
    // blank is refused as unusable.
    const std::pair<std::string, std::string> cases[] = {
        {"grant", "ya29.test-token"},
        // The standard OAuth error form matches none of the message rules.
        {"oauth-error",
         "error: Google authorization request failed (400 Bad Request): The provider rejected the request."},
        {"token-number", "error: Google authorization did not return an access token."},
        {"token-html", "error: Google authorization returned an unreadable response: "},
        {"token-crlf", "error: Google authorization returned an access token that cannot be used."},
        {"token-space", "error: Google authorization returned an access token that cannot be used."},
    };
    for (const auto& [scenario, expected] : cases) {
        const auto got = outcome([&] { return request_google_access_token(key_file(), endpoints(scenario)); });
        // Compared as far as the expected text goes, because the sentence for an unreadable
        // response continues with the parser's words.
        EXPECT_EQ(got.substr(0, expected.size()), expected) << scenario << ": " << got;
    }
    // An empty token is taken as it is: it cannot break the header line it goes into.
    EXPECT_EQ(outcome([&] { return request_google_access_token(key_file(), endpoints("token-empty")); }), "");
}

TEST_F(GoogleRequests, SnapshotFromTheFourReports) {
    // Key events are written as fractions (7.5, 0.0), the other counts as whole numbers. The last
    // piece needs the delimiter x: "(direct)" followed by a quote would end a plain raw string.
    EXPECT_EQ(snapshot("ga"),
              R"({"propertyId":"123456","period":"hour","rangeLabel":"Last 24 reported hours","activeUsersNow":5,)"
              R"("activeUsers":120,"sessions":300,"pageViews":0,"keyEvents":7.5,)"
              R"("trend":[{"label":"Mar 7, 09:00","sessions":3,"activeUsers":2},)"
              R"({"label":"Mar 7, 10:00","sessions":5,"activeUsers":4}],)"
              R"("visitors":{"newVisitors":8,"returningVisitors":6},)"
              R"("campaigns":[{"campaign":"Spring sale","sessions":12,"activeUsers":10,"keyEvents":1.5},)"
              R"x({"campaign":"(direct)","sessions":3,"activeUsers":2,"keyEvents":0.0}],"fetchedAt":""})x");
    // Reports without rows give zeros and empty lists, not a failure. The period sets the label:
    // "week" gives "Last 12 weeks".
    EXPECT_EQ(snapshot("gaempty", "week"),
              R"({"propertyId":"123456","period":"week","rangeLabel":"Last 12 weeks","activeUsersNow":0,)"
              R"("activeUsers":0,"sessions":0,"pageViews":0,"keyEvents":0.0,"trend":[],)"
              R"("visitors":{"newVisitors":0,"returningVisitors":0},"campaigns":[],"fetchedAt":""})");
}

TEST_F(GoogleRequests, OneFailingReportFailsTheSnapshot) {
    // No partial snapshot comes back, and Google's own message is part of the sentence.
    EXPECT_EQ(snapshot("ga403"), "error: Google Analytics request failed (403 Forbidden): User does not have "
                                 "sufficient permissions for this property.");
    // A failed grant comes through with the same sentence as in GrantAnswers, not reworded as an
    // Analytics failure.
    EXPECT_EQ(snapshot("oauth-error"),
              "error: Google authorization request failed (400 Bad Request): The provider rejected the request.");
    EXPECT_EQ(snapshot("token-crlf"), "error: Google authorization returned an access token that cannot be used.");
}

class AnalyticsCommand : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        // Decided before the base SetUp, so a skipped test prepares no database.
        if (env("GOOGLE_TEST_PRIVATE_KEY").empty()) GTEST_SKIP() << "run through provider_server.py";
        DatabaseCommandTest::SetUp();
        // The command gets the "ga" scenario at registration, the one whose reports have rows.
        register_commands(table_, endpoints("ga"));
    }
    // Made and destroyed with the fixture, so the key file stored by a test lives in memory for
    // that test.
    secrets::ScopedCredentialStore store_{std::make_shared<secrets::MemoryCredentialStore>()};
};

TEST_F(AnalyticsCommand, AnswersTheSnapshotOfTheSettings) {
    // The leading blank in the stored id must be gone in the answer.
    sql("UPDATE settings SET google_analytics_enabled = 1, google_analytics_property_id = ' 123456' WHERE id = 1");
    // The whole key file is stored as one credential, not just the private key in it.
    secrets::store_integration_credential(secrets::kGoogleAnalyticsUser, key_file());
    // The period comes from the call, the property from the settings.
    const auto answer = run_json("get_google_analytics_snapshot", {{"period", "month"}});
    EXPECT_EQ(answer["propertyId"], "123456");
    EXPECT_EQ(answer["rangeLabel"], "Last 12 months");
    // The two campaigns are those of the "ga" reports, "Spring sale" and "(direct)".
    EXPECT_EQ(answer["campaigns"].size(), 2u);
}

} // namespace
} // namespace quill::ai
