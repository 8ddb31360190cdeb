#include "ai/provider_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quill::ai {
namespace {

using Failure = core::HttpsResponse::Failure;

// The sentence read_provider_response answers, or the document it gives back.
std::string read(long status, std::string body, Failure failure = Failure::none, std::string error = "") {
    try {
        return read_provider_response({failure, std::move(error), status, std::move(body)}, "OpenAI").dump();
    } catch (const AiFailure& e) {
        return e.sentence();
    }
}

TEST(ReadProviderResponse, MessageOfAnErrorAnswer) {
    const std::string failed = "OpenAI request failed (";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error":{"message":"Incorrect API key","type":"invalid_request_error"}})",
         "OpenAI request failed (401 Unauthorized): Incorrect API key"},
        {R"({"error":{"type":"invalid_request_error"}})",
         "OpenAI request failed (401 Unauthorized): invalid_request_error"},
        {R"({"message":"Key revoked"})", "OpenAI request failed (401 Unauthorized): Key revoked"},
        // An existing message that is not a string is not passed over for the type.
        {R"({"error":{"message":null,"type":"invalid_request_error"}})",
         "OpenAI request failed (401 Unauthorized): The provider rejected the request."},
        {R"({"error":"invalid_key"})", "OpenAI request failed (401 Unauthorized): The provider rejected the request."},
        {R"({})", "OpenAI request failed (401 Unauthorized): The provider rejected the request."},
        {R"({"error":{"message":42}})", "OpenAI request failed (401 Unauthorized): The provider rejected the request."},
        {R"(["message"])", "OpenAI request failed (401 Unauthorized): The provider rejected the request."},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(read(401, body), expected) << body;
}

TEST(ReadProviderResponse, StatusPhrases) {
    EXPECT_EQ(read(429, "{}"), "OpenAI request failed (429 Too Many Requests): The provider rejected the request.");
    EXPECT_EQ(read(599, "{}"), "OpenAI request failed (599 <unknown status code>): The provider rejected the request.");
    EXPECT_EQ(read(529, "{}"), "OpenAI request failed (529 <unknown status code>): The provider rejected the request.");
    EXPECT_EQ(read(199, "{}"), "OpenAI request failed (199 <unknown status code>): The provider rejected the request.");
    EXPECT_EQ(read(300, "{}"), "OpenAI request failed (300 Multiple Choices): The provider rejected the request.");
}

TEST(ReadProviderResponse, BodyIsReadBeforeTheStatus) {
    const std::string unreadable = "OpenAI returned an unreadable response: ";
    for (const auto& [status, body] : std::vector<std::pair<long, std::string>>{
             {502, "<html>Bad gateway</html>"}, {200, ""}, {200, R"({"a":1,"a":2})"}, {200, "{} trailing"}}) {
        const auto got = read(status, body);
        EXPECT_EQ(got.rfind(unreadable, 0), 0u) << status << " " << body << ": " << got;
    }
    // Any 2xx document comes back whole, whatever it holds.
    EXPECT_EQ(read(200, R"({"error":{"message":"not for us"}})"), R"({"error":{"message":"not for us"}})");
    EXPECT_EQ(read(204, "[1,2]"), "[1,2]");
}

TEST(ReadProviderResponse, TransportFailuresKeepTheirKind) {
    try {
        read_provider_response({Failure::transport, "Could not resolve host: api.openai.com", 0, ""}, "Gemini");
        FAIL();
    } catch (const AiFailure& e) {
        EXPECT_EQ(e.sentence(), "Unable to reach Gemini: network error: Could not resolve host: api.openai.com");
        EXPECT_EQ(e.kind(), FailureKind::transport);
    }
    // A body cut off after the status line is unreadable, and still a transport failure.
    try {
        read_provider_response({Failure::transport, "Operation timed out", 200, "{\"ch"}, "Claude");
        FAIL();
    } catch (const AiFailure& e) {
        EXPECT_EQ(e.sentence(), "Claude returned an unreadable response: network error: Operation timed out");
        EXPECT_EQ(e.kind(), FailureKind::transport);
        EXPECT_EQ(e.status(), 200);
    }
    try {
        read_provider_response({Failure::too_large, "", 503, ""}, "Claude");
        FAIL();
    } catch (const AiFailure& e) {
        EXPECT_EQ(e.sentence(), "Claude returned an unreadable response: the answer is too large to read");
        EXPECT_EQ(e.kind(), FailureKind::answer);
        EXPECT_EQ(e.status(), 503);
    }
}

TEST(ProviderVocabulary, ExactValuesOnly) {
    EXPECT_EQ(parse_ai_provider("openai"), AiProvider::openai);
    EXPECT_EQ(parse_ai_provider("claude"), AiProvider::claude);
    EXPECT_EQ(parse_ai_provider("gemini"), AiProvider::gemini);
    for (const char* value : {"OpenAI", " openai", "openai ", "anthropic", ""})
        EXPECT_FALSE(parse_ai_provider(value)) << value;
}

TEST(ProviderVocabulary, GeminiModelNames) {
    for (const char* name : {"gemini-2.5-pro", "gemini_1.5.Flash", "A9"})
        EXPECT_TRUE(is_valid_gemini_model_name(name)) << name;
    for (const char* name : {"models/gemini-2.5-pro", "gemini 2", "gemini\xc3\xa9", "gemini:x", "a?key=1", "%2e"})
        EXPECT_FALSE(is_valid_gemini_model_name(name)) << name;
}

TEST(ProviderRequest, KeyOnlyInItsHeader) {
    ServiceEndpoints endpoints{"https://o", "https://a", "https://g", "https://d", "https://t/token", {}};
    const nlohmann::json body = {{"b", 1}, {"a", "\xff"}};
    const auto openai = provider_request(AiProvider::openai, endpoints, "m", "sk-1", body);
    EXPECT_EQ(openai.url, "https://o/v1/chat/completions");
    EXPECT_EQ(openai.headers,
              (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer sk-1"}));
    EXPECT_EQ(openai.body, "{\"a\":\"\xef\xbf\xbd\",\"b\":1}");
    const auto claude = provider_request(AiProvider::claude, endpoints, "m", "sk-1", body);
    EXPECT_EQ(claude.url, "https://a/v1/messages");
    EXPECT_EQ(claude.headers, (std::vector<std::string>{"Content-Type: application/json", "x-api-key: sk-1",
                                                        "anthropic-version: 2023-06-01"}));
    const auto gemini = provider_request(AiProvider::gemini, endpoints, "gemini-2.5-pro", "sk-1", body);
    EXPECT_EQ(gemini.url, "https://g/v1beta/models/gemini-2.5-pro:generateContent");
    EXPECT_EQ(gemini.headers, (std::vector<std::string>{"Content-Type: application/json", "x-goog-api-key: sk-1"}));
}

TEST(BuiltInEndpoints, CompiledInHosts) {
    const auto& e = built_in_endpoints();
    EXPECT_EQ(e.openai, "https://api.openai.com");
    EXPECT_EQ(e.anthropic, "https://api.anthropic.com");
    EXPECT_EQ(e.gemini, "https://generativelanguage.googleapis.com");
    EXPECT_EQ(e.limits.total, std::chrono::seconds(90));
    EXPECT_EQ(e.limits.connect, std::chrono::seconds(15));
    EXPECT_FALSE(e.limits.follow_redirects);
}

} // namespace
} // namespace quill::ai
