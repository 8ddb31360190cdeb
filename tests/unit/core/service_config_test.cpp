/*
 * Checks how the JSON document with the service's base URL and update-check endpoint is turned
 * into a configuration or an error sentence. One test reads the built-in document through
 * api_config, and the others pass hand-written documents to parse_api_config. Each outcome is
 * flattened to a single string, so accepted and refused documents can share a table and be
 * compared by exact text.
 */
#include "core/service_config.h"

#include <gtest/gtest.h>

namespace quill::core {
namespace {

// An outcome holds either an error sentence or a configuration. The sentence is tried first, so
// std::get is reached only when there is no error and does not throw. The "ok " prefix keeps an
// accepted URL from being mistaken for an error.
std::string outcome_text(const ApiConfigOutcome& outcome) {
    if (const auto* error = std::get_if<std::string>(&outcome)) return *error;
    return "ok " + std::get<ApiConfig>(outcome).update_check_url.serialize();
}

// Both values are pasted in without JSON escaping, so callers must write them as they stand inside
// a JSON string. The row with eight backslashes in its C++ literal puts four in the document,
// which JSON reads as two.
std::string config_with(const std::string& base, const std::string& endpoint) {
    return R"({"baseUrl": ")" + base + R"(", "endpoints": {"updateCheck": ")" + endpoint + R"("}})";
}

TEST(ServiceConfig, BuiltInDocumentGivesTheUpdateEndpoint) {
    const auto& config = api_config();
    // This has to be an ASSERT: after an error outcome the std::get below would throw and hide the
    // sentence.
    ASSERT_TRUE(std::holds_alternative<ApiConfig>(config)) << outcome_text(config);
    const auto& parsed = std::get<ApiConfig>(config);
    EXPECT_EQ(parsed.update_check_url.scheme, "https");
    // Compared with the base URL's host and not with a fixed name, so the built-in host can change
    // without touching this test.
    EXPECT_EQ(parsed.update_check_url.host, parsed.base_url.host);
    EXPECT_EQ(parsed.update_check_url.path_text(), "/api/update/check");
    EXPECT_FALSE(parsed.update_check_url.query);
    EXPECT_FALSE(parsed.update_check_url.fragment);
    EXPECT_EQ(&api_config(), &config); // held, not parsed again
}

TEST(ServiceConfig, ValidatesBaseAndEndpoint) {
    const std::string p = "Invalid config/website-api.json: ";
    // The first four rows are accepted: a lone trailing slash on the base is not doubled, a port
    // is kept, and an absolute endpoint replaces the base, host included. The refused rows show
    // that a base may carry no path beyond "/", while an endpoint must be a path with one leading
    // slash or a full HTTPS URL. So "//other.example/check" and "api/check" both fail.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"https://svc.example", "/api/update/check", "ok https://svc.example/api/update/check"},
        {"https://svc.example/", "/api/update/check", "ok https://svc.example/api/update/check"},
        {"https://svc.example:8443", "/api/update/check", "ok https://svc.example:8443/api/update/check"},
        {"https://svc.example", "https://other.example/check", "ok https://other.example/check"},
        {"https://svc.example/api", "/check", p + "baseUrl must contain only the HTTPS origin (no path or query)"},
        {"https://svc.example/?a=1", "/check", p + "baseUrl must contain only the HTTPS origin (no path or query)"},
        {"http://svc.example", "/check", p + "baseUrl must use HTTPS without credentials, backslashes or a fragment"},
        {"https://u:p@svc.example", "/check",
         p + "baseUrl must use HTTPS without credentials, backslashes or a fragment"},
        {"https://svc.example/#x", "/check",
         p + "baseUrl must use HTTPS without credentials, backslashes or a fragment"},
        {"https:\\\\\\\\svc.example", "/check",
         p + "baseUrl must use HTTPS without credentials, backslashes or a fragment"},
        {"", "/check", p + "baseUrl must not be empty or contain whitespace"},
        {"https://svc.example ", "/check", p + "baseUrl must not be empty or contain whitespace"},
        {"svc.example", "/check", p + "baseUrl must be a valid HTTPS URL"},
        {"https://svc.example", "", p + "endpoints.updateCheck must not be empty or contain whitespace"},
        {"https://svc.example", "//other.example/check", p + "endpoints.updateCheck must be a valid HTTPS URL"},
        {"https://svc.example", "api/check", p + "endpoints.updateCheck must be a valid HTTPS URL"},
        {"https://svc.example", "http://other.example/check",
         p + "endpoints.updateCheck must use HTTPS without credentials, backslashes or a fragment"},
        {"https://svc.example", "/check?x=1",
         p + "endpoints.updateCheck must not include query parameters; the app adds them automatically"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each row that differs, with its two
    // inputs.
    for (const auto& [base, endpoint, expected] : cases)
        EXPECT_EQ(outcome_text(parse_api_config(config_with(base, endpoint))), expected) << base << " " << endpoint;
}

TEST(ServiceConfig, RefusesDocumentsOfAnotherShape) {
    const std::string p = "Invalid config/website-api.json: ";
    // The shape is strict in both directions: an unknown key is refused as firmly as a missing
    // one, at the top level and inside endpoints. A repeated key is an error too, so neither of
    // the two values is silently chosen.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"baseUrl": "https://a.example", "endpoints": {"updateCheck": "/c"}, "extra": 1})",
         p + "unknown key \"extra\""},
        {R"({"baseUrl": "https://a.example", "endpoints": {"updateCheck": "/c", "more": "/m"}})",
         p + "unknown key \"more\" in endpoints"},
        {R"({"baseUrl": "https://a.example", "endpoints": {}})", p + "missing key \"endpoints.updateCheck\""},
        {R"({"endpoints": {"updateCheck": "/c"}})", p + "missing key \"baseUrl\""},
        {R"({"baseUrl": 5, "endpoints": {"updateCheck": "/c"}})", p + "baseUrl must be a string"},
        {R"({"baseUrl": "https://a.example", "baseUrl": "https://b.example", "endpoints": {"updateCheck": "/c"}})",
         p + "duplicate key \"baseUrl\""},
        {R"([1])", p + "the document must be a JSON object"},
    };
    for (const auto& [document, expected] : cases)
        EXPECT_EQ(outcome_text(parse_api_config(document)), expected) << document;
    // The document breaks off after the colon. Only the prefix and the mention of a position are
    // checked, leaving the rest of the syntax message free to change.
    const auto syntax = outcome_text(parse_api_config(R"({"baseUrl": )"));
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with p".
    EXPECT_EQ(syntax.rfind(p, 0), 0u);
    EXPECT_NE(syntax.find("line 1, column"), std::string::npos) << syntax;
}

} // namespace
} // namespace quill::core
