// Against a real GNOME Keyring; run through scripts/test-keyring, which gives each run a keyring of its own.
#include "secrets/credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace quill::secrets {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

template <typename F> std::string sentence_of(F &&call) {
    try {
        call();
    } catch (const CredentialError &error) {
        return error.what();
    }
    return "";
}

// The entry as another tool sees it: `secret-tool lookup service <service> username <user>`.
const SecretSchema *by_attributes() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "any";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::optional<std::string> raw_lookup(std::string_view service, const std::string &user) {
    GError *error = nullptr;
    std::string name(service);
    gchar *found = secret_password_lookup_sync(by_attributes(), nullptr, &error, "service", name.c_str(), "username",
                                               user.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return std::nullopt;
    std::string secret(found);
    secret_password_free(found);
    return secret;
}

int raw_count(std::string_view service, const std::string &user) {
    GError *error = nullptr;
    std::string name(service);
    GList *items = secret_password_search_sync(by_attributes(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               name.c_str(), "username", user.c_str(), nullptr);
    if (error) g_error_free(error);
    int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// Fresh caches over the keyring, so every read below really asks the keyring.
Credentials fresh() {
    return Credentials(make_secret_service_store());
}

TEST(Keyring, StoreReadReplaceDelete) {
    EXPECT_EQ(sentence_of([] { fresh().read_smtp_password(11); }), "The SMTP password has not been configured.");
    EXPECT_EQ(sentence_of([] { fresh().delete_smtp_password(11); }), "");

    const std::string first = "f\xc3\xbcrst pass\nwith \"quotes\" ";
    fresh().store_smtp_password(11, first);
    EXPECT_EQ(fresh().read_smtp_password(11), first);
    EXPECT_EQ(raw_lookup(kSmtpService, "smtp-account-11"), first);

    fresh().store_smtp_password(11, "second");
    EXPECT_EQ(fresh().read_smtp_password(11), "second");
    EXPECT_EQ(raw_count(kSmtpService, "smtp-account-11"), 1);

    fresh().delete_smtp_password(11);
    EXPECT_EQ(raw_lookup(kSmtpService, "smtp-account-11"), std::nullopt);
    EXPECT_EQ(sentence_of([] { fresh().read_smtp_password(11); }), "The SMTP password has not been configured.");
    EXPECT_EQ(sentence_of([] { fresh().delete_smtp_password(11); }), "");
}

TEST(Keyring, KindsAndAccountsAreSeparateEntries) {
    Credentials credentials = fresh();
    credentials.store_smtp_password(12, "smtp twelve");
    credentials.store_imap_password(12, "imap twelve");
    credentials.store_smtp_password(13, "smtp thirteen");
    credentials.store_integration_credential(kAiApiKeyUser, "sk-test");
    credentials.delete_smtp_password(13);

    Credentials other = fresh();
    EXPECT_EQ(other.read_smtp_password(12), "smtp twelve");
    EXPECT_EQ(other.read_imap_password(12), "imap twelve");
    EXPECT_EQ(sentence_of([&] { other.read_imap_password(13); }), "The IMAP password has not been configured.");
    EXPECT_EQ(raw_lookup(kIntegrationsService, "ai-api-key"), "sk-test");
    EXPECT_TRUE(other.integration_credential_status(kAiApiKeyUser));
    EXPECT_FALSE(other.integration_credential_status(kGoogleAnalyticsUser));
}

TEST(Keyring, EmptySecretIsKeptAsGiven) {
    fresh().store_integration_credential(kGoogleAnalyticsUser, "");
    EXPECT_EQ(fresh().read_integration_credential(kGoogleAnalyticsUser), "");
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

void lock_default_keyring() {
    GError *error = nullptr;
    std::unique_ptr<SecretService, ObjectUnref> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error)};
    ASSERT_TRUE(service) << error->message;
    std::unique_ptr<SecretCollection, ObjectUnref> collection{secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)};
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList objects{collection.get(), nullptr, nullptr};
    ASSERT_GT(secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, &error), 0)
        << (error ? error->message : "nothing locked");
    ASSERT_TRUE(secret_collection_get_locked(collection.get()));
}

TEST(LockedKeyring, IsReportedAsLockedAndNeverAsMissing) {
    fresh().store_smtp_password(21, "kept");
    lock_default_keyring();

    Credentials credentials = fresh();
    const std::string locked = "the keyring that holds it is locked";
    for (int attempt = 0; attempt < 2; ++attempt) { // the second read asks again: nothing was cached
        std::string sentence = sentence_of([&] { credentials.read_smtp_password(21); });
        EXPECT_THAT(sentence, StartsWith("Unable to read the protected SMTP password: "));
        EXPECT_THAT(sentence, HasSubstr(locked));
    }
    EXPECT_THAT(sentence_of([&] { credentials.store_smtp_password(21, "new"); }),
                StartsWith("Unable to protect the SMTP password: " + locked));
    EXPECT_THAT(sentence_of([&] { credentials.delete_smtp_password(21); }),
                StartsWith("Unable to remove the protected SMTP password: " + locked));
    EXPECT_EQ(raw_count(kSmtpService, "smtp-account-21"), 1);
    EXPECT_FALSE(credentials.integration_credential_status(kAiApiKeyUser));
}

} // namespace
} // namespace quill::secrets
