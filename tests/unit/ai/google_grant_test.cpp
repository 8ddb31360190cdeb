#include "ai/google_grant.h"

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "ai/ai_failure.h"
#include "ai/analytics_snapshot.h"
#include "ai/commands.h"
#include "ai/jwt_signer.h"
#include "database_command_test.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::ai {
namespace {

using Json = nlohmann::json;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

std::string private_pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// One RSA key for the whole suite: making one takes a while.
EVP_PKEY* rsa_key() {
    static const Key key(EVP_RSA_gen(2048));
    return key.get();
}

std::string from_base64url(std::string text) {
    for (char& c : text)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4)
        text += '=';
    std::string out(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(length) - std::count(text.end() - 2, text.end(), '='));
    return out;
}

ServiceEndpoints closed_port() {
    const std::string base = "https://127.0.0.1:1";
    return {base, base, base, base, base + "/token", {}};
}

std::string grant(const std::string& document) {
    try {
        return request_google_access_token(document, closed_port());
    } catch (const AiFailure& e) {
        return e.sentence();
    }
}

std::string key_file(const Json& email, const Json& key) {
    return Json{{"type", "service_account"}, {"client_email", email}, {"private_key", key},
                {"token_uri", "https://elsewhere.invalid/token"}}
        .dump();
}

TEST(Base64url, UnpaddedUrlAlphabet) {
    EXPECT_EQ(base64url(""), "");
    EXPECT_EQ(base64url("f"), "Zg");
    EXPECT_EQ(base64url("fo"), "Zm8");
    EXPECT_EQ(base64url("foo"), "Zm9v");
    EXPECT_EQ(base64url("\xfb\xff\xbf"), "-_-_");
}

TEST(ServiceAccountJwt, SignedWithTheKeyOverHeaderAndClaims) {
    const std::string claims = service_account_claims(" sa@p.iam.gserviceaccount.com", "https://t/token", 1700000000);
    EXPECT_EQ(claims, R"({"iss":" sa@p.iam.gserviceaccount.com","scope":"https://www.googleapis.com/auth/)"
                      R"(analytics.readonly","aud":"https://t/token","iat":1700000000,"exp":1700003600})");
    const std::string token = sign_rs256_jwt(R"({"alg":"RS256","typ":"JWT"})", claims, private_pem(rsa_key()));
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(from_base64url(token.substr(0, first)), R"({"alg":"RS256","typ":"JWT"})");
    EXPECT_EQ(from_base64url(token.substr(first + 1, second - first - 1)), claims);
    EXPECT_EQ(token.find('='), std::string::npos);
    const std::string signature = from_base64url(token.substr(second + 1));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> verify(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, rsa_key()), 1);
    EXPECT_EQ(EVP_DigestVerify(verify.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                               reinterpret_cast<const unsigned char*>(token.data()), second),
              1);
}

TEST(ServiceAccountGrant, KeyFileChecksInOrder) {
    const std::string pem = private_pem(rsa_key());
    const Key ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const std::string invalid = "The Google service-account JSON is not valid.";
    const std::string missing = "The service-account JSON is missing client_email or private_key.";
    const std::string bad_key = "The Google service-account private key is not valid.";
    const std::pair<std::string, std::string> cases[] = {
        {"not json", invalid},
        {"[]", invalid},
        {R"({"client_email":"sa@p"})", invalid},
        {key_file("sa@p", 42), invalid},
        {key_file(nullptr, pem), invalid},
        {R"({"client_email":"a@p","client_email":"b@p","private_key":"k"})", invalid},
        {key_file("sa@p", "   "), missing},
        {key_file(" \n", pem), missing},
        {key_file("sa@p", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"), bad_key},
        {key_file("sa@p", private_pem(ec.get())), bad_key},
        // A valid file gets as far as the token endpoint, which is closed here; the file's token_uri is not used.
        {key_file(" sa@p ", pem), "Unable to reach Google authorization: network error: "},
    };
    for (const auto& [document, expected] : cases) {
        const std::string got = grant(document);
        EXPECT_EQ(got.substr(0, expected.size()), expected) << document.substr(0, 60);
        EXPECT_EQ(got.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST(AnalyticsSnapshotFetch, ChecksBeforeAnyRequest) {
    const struct {
        std::string period, property, expected;
    } cases[] = {
        {"day", "", "Enter the numeric GA4 Property ID in Settings."},
        {"Day", "G-ABC123", "Enter the numeric GA4 Property ID in Settings."},
        {"day", "12 34", "Enter the numeric GA4 Property ID in Settings."},
        {"day", "\xd9\xa1\xd9\xa2", "Enter the numeric GA4 Property ID in Settings."},
        {"Day", " 1234\n", "Choose Hourly, Day, Week, or Month for the Analytics report."},
        {"day", " 1234\n", "The Google service-account JSON is not valid."},
    };
    for (const auto& c : cases) {
        try {
            fetch_google_analytics_snapshot(c.period, c.property, "not json", closed_port());
            ADD_FAILURE() << c.property;
        } catch (const AiFailure& e) {
            EXPECT_EQ(e.sentence(), c.expected) << c.period << " " << c.property;
        }
    }
}

class AnalyticsCommand : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_, closed_port());
    }
    secrets::ScopedCredentialStore store_{std::make_shared<secrets::MemoryCredentialStore>()};
};

TEST_F(AnalyticsCommand, SettingsThenTheStoredKeyFile) {
    sql("UPDATE settings SET google_analytics_enabled = 0, google_analytics_property_id = 'x' WHERE id = 1");
    EXPECT_EQ(failure_of("get_google_analytics_snapshot", {{"period", "nope"}}),
              "Enable Google Analytics in Settings first.");
    sql("UPDATE settings SET google_analytics_enabled = 1 WHERE id = 1");
    EXPECT_EQ(failure_of("get_google_analytics_snapshot", {{"period", "nope"}}),
              "The integration credential has not been configured.");
    secrets::store_integration_credential(secrets::kGoogleAnalyticsUser, key_file("sa@p", "k"));
    EXPECT_EQ(failure_of("get_google_analytics_snapshot", {{"period", "day"}}),
              "Enter the numeric GA4 Property ID in Settings.");
}

} // namespace
} // namespace quill::ai
