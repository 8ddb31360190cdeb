// The AI requests against local stand-ins of the three providers (provider_server.py): the bodies as they leave,
// the providers' answers as they come back, and the transport's refusals.
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai_failure.h"
#include "ai/commands.h"
#include "ai/decision_request.h"
#include "ai/email_writer.h"
#include "database_command_test.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::ai {
namespace {

using namespace std::chrono_literals;

// A null pointer from getenv must not reach std::string, so an unset variable reads as the empty
// string, which the fixtures test for with empty().
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string origin() {
    return env("AI_TEST_ORIGIN");
}
std::string key() {
    return env("AI_TEST_KEY");
}

ServiceEndpoints endpoints(const std::string& scenario, std::chrono::milliseconds total = 30s) {
    const std::string base = origin() + "/" + scenario;
    ServiceEndpoints e{base, base, base, base, base + "/token", {}};
    e.limits.total = total;
    return e;
}

core::HttpsResponse get(const std::string& url) {
    core::HttpsRequest request;
    request.url = url;
    return core::HttpsClient().send(request);
}

// What the stand-in received last at `path`.
nlohmann::json last_request(const std::string& path) {
    // The path must include the scenario, as in "/reply/v1/messages". An answer other than 200
    // becomes a JSON null, which callers test with is_object() or is_null() to learn whether a
    // request arrived.
    const auto answer = get(origin() + "/_last?path=" + path);
    if (answer.status != 200) return nullptr;
    return nlohmann::json::parse(answer.body);
}

// The defaults describe a success, so expected rows for successful requests carry refused and 0 as
// well. Look at failed to tell a success from a refusal.
struct Outcome {
    std::string text; // the result, or the failure's sentence
    FailureKind kind = FailureKind::refused;
    long status = 0;
    bool failed = false;
};

// Turns a thrown AiFailure into a value that can be compared field by field. Another exception
// type is not caught here and fails the test through gtest.
template <class F> Outcome outcome_of(F request) {
    try {
        // Fills the text alone; kind, status and failed keep their defaults.
        return {request()};
    } catch (const AiFailure& e) {
        return {e.sentence(), e.kind(), e.status(), true};
    }
}

Outcome decide(const std::string& provider, const std::string& scenario, std::chrono::milliseconds total = 30s) {
    // A provider name other than openai or claude falls through to the Gemini model.
    const std::string model = provider == "openai"   ? "gpt-5-mini"
                              : provider == "claude" ? "claude-x"
                                                     : "gemini-2.5-flash";
    // The lambda captures by reference, which holds because outcome_of runs it before decide
    // returns.
    return outcome_of([&] {
        return request_auto_reply_decision(provider, model, key(), "Follow the rules.", "Hello from Ana",
                                           endpoints(scenario, total));
    });
}

bool starts_with(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match at the start alone, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

class AiRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        if (origin().empty()) GTEST_SKIP() << "run through provider_server.py";
    }
};

// Object keys are in alphabetical order because nlohmann::json sorts them when it writes an
// object. The "required" array keeps the order it was built in. This text is pasted into the three
// expected bodies, so a changed schema has to be changed here too.
const std::string kSchema =
    R"({"additionalProperties":false,"properties":{"action":{"enum":["reply","skip"],"type":"string"},)"
    R"("attachmentNames":{"items":{"type":"string"},"type":"array"},"body":{"type":"string"},)"
    R"("contactNote":{"type":"string"},"reason":{"type":"string"},"subject":{"type":"string"}},)"
    R"("required":["action","subject","body","contactNote","attachmentNames","reason"],"type":"object"})";

TEST_F(AiRequests, DecisionBodiesAsTheyLeave) {
    // Mail text may hold bytes that are not UTF-8; they leave as U+FFFD instead of failing the request.
    const std::string user_prompt = "Hello from Ana \xe2\x80\x93 caf\xc3\xa9 \xff";
    // Of the bytes above ASCII, the dash (e2 80 93) and the accented letter (c3 a9) are valid and
    // stay; the lone ff becomes ef bf bd.
    const std::string replaced = "Hello from Ana \xe2\x80\x93 caf\xc3\xa9 \xef\xbf\xbd";
    // Bodies are compared as text, so an added field, another key order or extra spacing fails the
    // test. The system prompt goes in a message for OpenAI, in a top-level field for Claude and in
    // systemInstruction for Gemini, whose model is named in the path and not in the body.
    const struct {
        std::string provider, model, path, body;
    } cases[] = {
        {"openai", "gpt-5-mini", "/reply/v1/chat/completions",
         R"({"messages":[{"content":"Follow the rules.","role":"system"},{"content":")" + replaced +
             R"(","role":"user"}],"model":"gpt-5-mini","response_format":{"json_schema":)"
             R"({"name":"auto_reply_decision","schema":)" +
             kSchema + R"(,"strict":true},"type":"json_schema"},"temperature":0.2})"},
        {"claude", "claude-x", "/reply/v1/messages",
         R"({"max_tokens":4096,"messages":[{"content":")" + replaced +
             R"(","role":"user"}],"model":"claude-x","system":"Follow the rules.","temperature":0.2,)"
             R"("tool_choice":{"name":"record_auto_reply_decision","type":"tool"},"tools":[{"description":)"
             R"("Return the validated auto-reply action.","input_schema":)" +
             kSchema + R"(,"name":"record_auto_reply_decision"}]})"},
        {"gemini", "gemini-2.5-flash", "/reply/v1beta/models/gemini-2.5-flash:generateContent",
         R"({"contents":[{"parts":[{"text":")" + replaced +
             R"("}],"role":"user"}],"generationConfig":{"responseMimeType":"application/json","responseSchema":)" +
             kSchema + R"(,"temperature":0.2},"systemInstruction":{"parts":[{"text":"Follow the rules."}]}})"},
    };
    for (const auto& c : cases) {
        const auto got = outcome_of([&] {
            return request_auto_reply_decision(c.provider, c.model, key(), "Follow the rules.", user_prompt,
                                               endpoints("reply"));
        });
        EXPECT_FALSE(got.failed) << c.provider << ": " << got.text;
        const auto seen = last_request(c.path);
        // Has to stop the test: looking up a key in a JSON null would throw below.
        ASSERT_TRUE(seen.is_object()) << c.provider << " sent nothing to " << c.path;
        EXPECT_EQ(seen["body"].get<std::string>(), c.body) << c.provider;
        EXPECT_EQ(seen["canonical"], true) << c.provider;
        // An empty query shows that the key does not travel in the URL, for Gemini as for the
        // others.
        EXPECT_EQ(seen["query"], "") << c.provider;
    }
}

TEST_F(AiRequests, AKeyWithALineBreakNeverLeavesAndNoHeaderIsSplit) {
    // Keys stored before keys were checked at saving: refused before anything is sent, for every provider.
    const std::string sentence =
        "The saved AI API key contains a line break or another control character. Enter the key again in Settings.";
    // The explicit length 4 keeps the NUL and the x; built from the literal alone, the string
    // would end at "sk" and be an acceptable key. The tab shows that the rule covers control
    // characters beyond those that end a line.
    const std::vector<std::string> keys = {key() + "\r\nX-Injected: yes", key() + "\n", "sk\rx",
                                           std::string("sk\0x", 4), "sk\tx"};
    const struct {
        std::string provider, model, path;
    } providers[] = {
        {"openai", "gpt-5-mini", "/injected/v1/chat/completions"},
        {"claude", "claude-x", "/injected/v1/messages"},
        {"gemini", "gemini-2.5-flash", "/injected/v1beta/models/gemini-2.5-flash:generateContent"},
    };
    for (const auto& p : providers) {
        for (const std::string& bad : keys) {
            const auto got = outcome_of([&] {
                return request_auto_reply_decision(p.provider, p.model, bad, "Follow the rules.", "Hello",
                                                   endpoints("injected"));
            });
            EXPECT_TRUE(got.failed) << p.provider;
            // The sentence names no provider, so one text serves the three.
            EXPECT_EQ(got.text, sentence) << p.provider;
            EXPECT_EQ(got.kind, FailureKind::refused) << p.provider;
        }
        // The "injected" scenario belongs to this test alone, so a null here means that none of
        // the five keys led to a request on this path.
        EXPECT_TRUE(last_request(p.path).is_null()) << p.provider << " was sent a request";
    }

    // Whoever builds a request, the client sends no header line with CR, LF or NUL in it.
    for (const std::string& line :
         {std::string("X-Test: a\r\nX-Injected: yes"), std::string("X-Test: a\nb"), std::string("X-Test: a\0b", 11)}) {
        // The request is built by hand to go past the key check and reach the client's own. The
        // NUL line needs its length of 11, or it would end after "X-Test: a" and be a valid
        // header.
        core::HttpsRequest request;
        request.method = core::HttpsRequest::Method::post;
        request.url = origin() + "/split/v1/chat/completions";
        // The bad line comes second, so checking just the first header would not be enough.
        request.headers = {"Content-Type: application/json", line};
        EXPECT_THROW(core::HttpsClient().send(request), core::HttpsSetupError);
    }
    EXPECT_TRUE(last_request("/split/v1/chat/completions").is_null());
}

TEST_F(AiRequests, DecisionAnswers) {
    // Claude answers with a tool call whose input is a JSON object. Written back as text it has
    // sorted keys and no blanks, unlike the OpenAI and Gemini answers.
    const std::string sorted_tool_input =
        R"({"action":"reply","attachmentNames":["price-list.pdf"],"body":"Thanks for writing.","contactNote":"",)"
        R"("reason":"a question about prices","subject":"Re: Hello"})";
    // OpenAI and Gemini deliver the decision as a string, which comes back unchanged, blanks and
    // key order included. The "fenced" row shows the same: the code fence is still there.
    const std::string decision_text =
        R"({"action": "reply", "subject": "Re: Hello", "body": "Thanks for writing.", "contactNote": "", )"
        R"("attachmentNames": ["price-list.pdf"], "reason": "a question about prices"})";
    // Missing content and blank content give different sentences, as the "null" and "spaces" rows
    // show. A redirect is not followed: "moved" ends as a failure with status 302.
    const struct {
        std::string provider, scenario, text;
        bool failed;
        // An answer that is an HTTP error or cannot be read is FailureKind::answer; one that was
        // read but holds no usable content is refused.
        FailureKind kind;
        // The HTTP status goes with FailureKind::answer, even when it is 200, as for "empty" and
        // "huge". Refusals carry 0 although the server did answer.
        long status;
    } cases[] = {
        {"openai", "reply", decision_text, false, FailureKind::refused, 0},
        {"openai", "fenced", "```json\n{\"action\":\"skip\"}\n```", false, FailureKind::refused, 0},
        {"openai", "null", "OpenAI did not return auto-reply content.", true, FailureKind::refused, 0},
        {"openai", "spaces", "The AI provider returned an empty auto reply.", true, FailureKind::refused, 0},
        {"gemini", "reply", decision_text, false, FailureKind::refused, 0},
        {"claude", "reply", sorted_tool_input, false, FailureKind::refused, 0},
        {"claude", "textonly", "Claude did not return auto-reply content.", true, FailureKind::refused, 0},
        {"openai", "e401", "OpenAI request failed (401 Unauthorized): Incorrect API key", true, FailureKind::answer,
         401},
        {"claude", "e429", "Claude request failed (429 Too Many Requests): Rate limit reached", true,
         FailureKind::answer, 429},
        {"claude", "e529", "Claude request failed (529 <unknown status code>): Overloaded", true, FailureKind::answer,
         529},
        {"gemini", "e502", "Gemini returned an unreadable response: ", true, FailureKind::answer, 502},
        {"openai", "empty", "OpenAI returned an unreadable response: ", true, FailureKind::answer, 200},
        {"openai", "moved", "OpenAI request failed (302 Found): The provider rejected the request.", true,
         FailureKind::answer, 302},
        {"openai", "huge", "OpenAI returned an unreadable response: the answer is too large to read", true,
         FailureKind::answer, 200},
    };
    for (const auto& c : cases) {
        const auto got = decide(c.provider, c.scenario);
        const std::string where = c.provider + " " + c.scenario + ": " + got.text;
        EXPECT_EQ(got.failed, c.failed) << where;
        // A trailing space in the expected text marks a sentence that goes on with the parser's
        // own words, so the beginning alone is compared. "huge" ends in "read" and is compared
        // whole. No row may have an empty text, since back() needs a character.
        if (c.failed && c.text.back() == ' ')
            EXPECT_TRUE(starts_with(got.text, c.text)) << where;
        else
            EXPECT_EQ(got.text, c.text) << where;
        EXPECT_EQ(got.kind, c.kind) << where;
        EXPECT_EQ(got.status, c.status) << where;
    }
}

TEST_F(AiRequests, HeldAnswerTimesOutAsTransportFailure) {
    // The one second goes through endpoints() into limits.total and replaces the usual 30, so the
    // test ends soon.
    const auto got = decide("openai", "held", 1s);
    EXPECT_TRUE(starts_with(got.text, "Unable to reach OpenAI: network error: ")) << got.text;
    // The wording between the prefix and "timed out" is left open.
    EXPECT_NE(got.text.find("timed out"), std::string::npos) << got.text;
    EXPECT_EQ(got.kind, FailureKind::transport);
    // No status is reported for a transport failure.
    EXPECT_EQ(got.status, 0);
}

TEST_F(AiRequests, ServerOutsideTheTrustedAuthoritiesIsRefused) {
    // Held as a string of its own, because setenv may invalidate what getenv pointed to.
    const std::string trusted = env("SSL_CERT_FILE");
    // The test relies on the client reading this variable when it makes the request, not once per
    // process.
    setenv("SSL_CERT_FILE", env("OTHER_CA_FILE").c_str(), 1);
    const auto got = decide("openai", "untrusted");
    setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    EXPECT_TRUE(starts_with(got.text, "Unable to reach OpenAI: network error: ")) << got.text;
    EXPECT_EQ(got.kind, FailureKind::transport);
    // The handshake fails before the request is written, so neither the key nor the prompt reaches
    // the server.
    EXPECT_FALSE(last_request("/untrusted/v1/chat/completions").is_object());
}

TEST_F(AiRequests, ThroughAProxyOnlyTheTunnelIsSeen) {
    setenv("https_proxy", env("PROXY_TEST_ORIGIN").c_str(), 1);
    const auto got = decide("claude", "reply");
    // Unset before the next call: the query for /_proxy would otherwise go through the proxy too
    // and could add a second entry.
    unsetenv("https_proxy");
    EXPECT_FALSE(got.failed) << got.text;
    const auto seen = nlohmann::json::parse(get(origin() + "/_proxy").body);
    // One request opens one tunnel. The test must stop on another count, since entry 0 is read
    // below.
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    // The last colon is the one before the port; the first belongs to the scheme. An origin ending
    // in ":8443" gives "8443".
    const std::string port = origin().substr(origin().rfind(':') + 1);
    // The proxy learns host and port but not the path.
    EXPECT_EQ(seen[0]["request_line"], "CONNECT 127.0.0.1:" + port + " HTTP/1.1");
    EXPECT_EQ(seen[0]["first_byte"], 0x16) << "the tunnel did not start with a TLS handshake";
    const std::string relayed = seen[0]["client_text"].get<std::string>();
    // "Hello from Ana" is the prompt that decide() sends, so key, header name and mail text are
    // each looked for in the relayed bytes.
    for (const std::string& secret : {key(), std::string("x-api-key"), std::string("Hello from Ana")})
        EXPECT_EQ(relayed.find(secret), std::string::npos) << secret << " passed the proxy in the clear";
}

TEST_F(AiRequests, EmailWriterBodiesAndAnswers) {
    // The blanks around the instruction are there to be trimmed: the expected prompt ends in "A
    // spring sale". No current HTML is given, as "generate" starts from nothing.
    const AiEmailRequest request{"  A spring sale  ", "generate", std::nullopt, "html"};
    // Pasted between quotes into JSON text, hence the doubled backslashes: the body holds the
    // escape \n, not a line break.
    const std::string prompt = "Create a new html email from this requirement. The output will be sent as an email, so "
                               "return only the finished email content:\\n\\nA spring sale";
    const std::string system = ai_email_system_prompt("html");
    // dump() adds the quotes and escapes, so this text is pasted without quotes of its own. The
    // prompt comes from the tested code, so its wording is not fixed here.
    const std::string system_json = nlohmann::json(system).dump();
    // The OpenAI model has blanks around it that must be gone from the body. Unlike the decision
    // bodies, these carry no temperature and no schema, and Claude's max_tokens is 8192, not 4096.
    const struct {
        std::string provider, model, path, body, text;
    } cases[] = {
        {"openai", " gpt-5-mini ", "/email/v1/chat/completions",
         R"({"messages":[{"content":)" + system_json + R"(,"role":"system"},{"content":")" + prompt +
             R"(","role":"user"}],"model":"gpt-5-mini"})",
         "<html><body><p>Hi {{first_name}}</p></body></html>"},
        {"claude", "claude-x", "/email/v1/messages",
         R"({"max_tokens":8192,"messages":[{"content":")" + prompt +
             R"(","role":"user"}],"model":"claude-x",)"
             R"("system":)" +
             system_json + "}",
         "Hello {{first_name}},\nSee you soon."},
        {"gemini", "gemini-2.5-pro", "/email/v1beta/models/gemini-2.5-pro:generateContent",
         R"({"contents":[{"parts":[{"text":")" + prompt +
             R"("}],"role":"user"}],"systemInstruction":{"parts":)"
             R"([{"text":)" +
             system_json + "}]}}",
         "<p>Hello</p>"},
    };
    for (const auto& c : cases) {
        const auto got = outcome_of(
            [&] { return generate_ai_email_content(c.provider, c.model, key(), request, endpoints("email")); });
        // A failure's sentence lands in the same field, so this comparison catches failures as
        // well.
        EXPECT_EQ(got.text, c.text) << c.provider;
        const auto seen = last_request(c.path);
        ASSERT_TRUE(seen.is_object()) << c.provider << " sent nothing to " << c.path;
        EXPECT_EQ(seen["body"].get<std::string>(), c.body) << c.provider;
    }
    // Same scenario as in DecisionAnswers, but the sentence speaks of email content.
    const auto failed = outcome_of(
        [&] { return generate_ai_email_content("openai", "gpt-5-mini", key(), request, endpoints("null")); });
    EXPECT_EQ(failed.text, "OpenAI did not return email content.");
}

// Runs the command through the command table on a test database, so settings, stored key and
// request are tested together.
class AiEmailCommand : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        // Comes before the base SetUp, so a skipped test prepares no database.
        if (origin().empty()) GTEST_SKIP() << "run through provider_server.py";
        DatabaseCommandTest::SetUp();
        // The endpoints are fixed at registration; the command's input cannot choose them.
        register_commands(table_, endpoints("email"));
    }
    // A fixture object is made for each test, so a key stored by one test is gone in the next and
    // is kept in memory alone.
    secrets::ScopedCredentialStore store_{std::make_shared<secrets::MemoryCredentialStore>()};
};

TEST_F(AiEmailCommand, AnswersTheProviderOfTheSettings) {
    // The blanks around the model must be gone in the answer, which reports "claude-x".
    sql("UPDATE settings SET ai_provider = 'claude', ai_model = '  claude-x  ' WHERE id = 1");
    secrets::store_integration_credential(secrets::kAiApiKeyUser, key());
    const auto answer = run("generate_ai_email", {{"input",
                                                   {{"instruction", "Thank the customers"},
                                                    {"mode", "modify"},
                                                    {"currentHtml", "Dear all,\n"},
                                                    {"outputFormat", "plain"}}}});
    // Compared as text, so the order of the fields counts; it is not alphabetical here.
    EXPECT_EQ(answer, R"({"htmlContent":"Hello {{first_name}},\nSee you soon.","outputFormat":"plain",)"
                      R"("provider":"claude","model":"claude-x"})");
    const auto seen = last_request("/email/v1/messages");
    ASSERT_TRUE(seen.is_object());
    // Parsing decodes the escapes, so the expected content below has real line breaks, unlike the
    // prompt in the test above.
    const auto body = nlohmann::json::parse(seen["body"].get<std::string>());
    // The current email is appended as it is, with its final line break.
    EXPECT_EQ(body["messages"][0]["content"], "Modify the current plain email according to this requirement. Return "
                                              "only the finished email content:\n\nThank the customers\n\n"
                                              "CURRENT EMAIL:\nDear all,\n");
}

} // namespace
} // namespace quill::ai
