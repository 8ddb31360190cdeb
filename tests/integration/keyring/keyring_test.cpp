// Against a real GNOME Keyring; run through scripts/test-keyring, which gives each run a keyring of its own.
#include "secrets/credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace quill::secrets {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the call and gives back the text of the CredentialError it throws. An empty result means
// that nothing was thrown, so comparing with "" asserts success. An exception of another type
// passes through and fails the test.
template <typename F> std::string sentence_of(F&& call) {
    try {
        call();
    } catch (const CredentialError& error) {
        return error.what();
    }
    return "";
}

// The entry as another tool sees it: `secret-tool lookup service <service> username <user>`.
const SecretSchema* by_attributes() {
    // Static because callers get a pointer to it. The value-initialised struct leaves the
    // attribute after "username" with a null name, which is how libsecret finds the end of the
    // list.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "any";
        // Without this flag libsecret also matches on the schema name, and "any" would find no
        // entry stored under another name.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Gives nullopt for a failed lookup as well as for a missing entry. The service is copied into a
// string first because a string_view need not end in the NUL that the C call relies on.
std::optional<std::string> raw_lookup(std::string_view service, const std::string& user) {
    GError* error = nullptr;
    std::string name(service);
    gchar* found = secret_password_lookup_sync(by_attributes(), nullptr, &error, "service", name.c_str(), "username",
                                               user.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return std::nullopt;
    std::string secret(found);
    secret_password_free(found);
    return secret;
}

// Counts every match, so a replacement that added a second entry would show as 2. The search does
// not ask for unlocking, and locked items are still listed, so the count also works on a locked
// keyring. A failed search leaves a null list and counts as 0.
int raw_count(std::string_view service, const std::string& user) {
    GError* error = nullptr;
    std::string name(service);
    GList* items = secret_password_search_sync(by_attributes(), SECRET_SEARCH_ALL, nullptr, &error, "service",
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

    // Two-byte UTF-8, a line break, quotes and a trailing space: the secret must come back byte
    // for byte, neither trimmed nor escaped.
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
    // Deleting what is already gone succeeds, just as it did before anything was stored.
    EXPECT_EQ(sentence_of([] { fresh().delete_smtp_password(11); }), "");
}

TEST(Keyring, KindsAndAccountsAreSeparateEntries) {
    Credentials credentials = fresh();
    credentials.store_smtp_password(12, "smtp twelve");
    credentials.store_imap_password(12, "imap twelve");
    credentials.store_smtp_password(13, "smtp thirteen");
    credentials.store_integration_credential(kAiApiKeyUser, "sk-test");
    credentials.delete_smtp_password(13);

    // A second object has none of the first one's cached values, so these reads show what the
    // writes left in the keyring.
    Credentials other = fresh();
    EXPECT_EQ(other.read_smtp_password(12), "smtp twelve");
    EXPECT_EQ(other.read_imap_password(12), "imap twelve");
    EXPECT_EQ(sentence_of([&] { other.read_imap_password(13); }), "The IMAP password has not been configured.");
    EXPECT_EQ(raw_lookup(kIntegrationsService, "ai-api-key"), "sk-test");
    EXPECT_TRUE(other.integration_credential_status(kAiApiKeyUser));
    // Holds only while nothing has stored this entry in the keyring; the next test does, so the
    // order of the two matters.
    EXPECT_FALSE(other.integration_credential_status(kGoogleAnalyticsUser));
}

TEST(Keyring, EmptySecretIsKeptAsGiven) {
    // An empty secret must read back as "", not raise the error that a missing entry gives.
    fresh().store_integration_credential(kGoogleAnalyticsUser, "");
    EXPECT_EQ(fresh().read_integration_credential(kGoogleAnalyticsUser), "");
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// calling test carries on.
void lock_default_keyring() {
    GError* error = nullptr;
    std::unique_ptr<SecretService, ObjectUnref> service{secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error)};
    ASSERT_TRUE(service) << error->message;
    std::unique_ptr<SecretCollection, ObjectUnref> collection{secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)};
    // A null collection can also mean that no default is set, with no error filled in, hence the
    // check before the message is read.
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    // A one-element list on the stack that borrows the collection, so there is nothing to free.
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
    // The refused store and delete must have left exactly the one entry in place.
    EXPECT_EQ(raw_count(kSmtpService, "smtp-account-21"), 1);
    EXPECT_FALSE(credentials.integration_credential_status(kAiApiKeyUser));
}

// Replaces the keyring daemon with a new one that loads the keyring from its file: locked, as a session finds it
// at log-in, or unlocked with the password that scripts/test-keyring created it with.
class ReplacedDaemon {
  public:
    // Notes who owns the Secret Service name, starts the daemon and returns once another owner has
    // appeared or the wait runs out. A failed start is recorded as a test failure and leaves pid_
    // at 0, so the destructor has nothing to stop.
    explicit ReplacedDaemon(bool unlock) {
        const std::string before = secrets_owner();
        // Staying in the foreground keeps the daemon as the very process that pid_ names, so the
        // destructor's signal and wait reach it.
        std::vector<const char*> argv = {"gnome-keyring-daemon", "--replace", "--foreground", "--components=secrets"};
        if (unlock) argv.push_back("--unlock");
        argv.push_back(nullptr);
        GError* error = nullptr;
        gint input = -1;
        // GLib must not reap the child, because the destructor waits for it itself. The pipe
        // opened to its standard input carries the password.
        const gboolean started = g_spawn_async_with_pipes(
            nullptr, const_cast<gchar**>(argv.data()), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid_, &input, nullptr, nullptr, &error);
        if (!started) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        const char* password = std::getenv("QUILL_TEST_KEYRING_PASSWORD");
        // With --unlock the daemon takes the password from standard input. Closing the pipe
        // afterwards, in either mode, tells it that no more is coming.
        if (unlock && password) {
            const std::string line = std::string(password) + "\n";
            EXPECT_EQ(::write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        ::close(input);
        // The name may be unowned for a moment during the handover, so both an empty owner and the
        // old one mean waiting on. 200 pauses of 50 ms add up to 10 seconds, besides the time the
        // bus calls take.
        for (int i = 0; i < 200 && (secrets_owner().empty() || secrets_owner() == before); ++i)
            g_usleep(50'000);
        EXPECT_NE(secrets_owner(), before) << "the new keyring daemon did not take the Secret Service name";
        // The library's shared connection still holds a session with the daemon that was replaced.
        secret_service_disconnect();
    }
    // Waits for the daemon to exit after the signal, so it is gone before the test starts another,
    // then drops the library's connection to it.
    ~ReplacedDaemon() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
        secret_service_disconnect();
    }
    // A copy would signal and wait for the same process a second time.
    ReplacedDaemon(const ReplacedDaemon&) = delete;
    ReplacedDaemon& operator=(const ReplacedDaemon&) = delete;

  private:
    // Asks the bus for the unique connection name behind the Secret Service, which differs for
    // each daemon that takes it. Asking does not start a service. No bus, no owner and a failed
    // call all give "".
    static std::string secrets_owner() {
        std::unique_ptr<GDBusConnection, ObjectUnref> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
        if (!bus) return "";
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (!reply) return "";
        const gchar* owner = nullptr;
        // "&s" borrows the text from the reply, so it has to be copied before the reply is
        // released.
        g_variant_get(reply, "(&s)", &owner);
        std::string name = owner;
        g_variant_unref(reply);
        return name;
    }

    // Stays 0 until a daemon has started. The destructor checks it because kill with 0 would
    // signal the test's own process group.
    GPid pid_ = 0;
};

// A keyring loaded locked knows its items only by hashed attributes: the entry is still found, reported as
// locked, and neither cleared nor taken for missing; once unlocked it is there as before.
TEST(ReloadedKeyring, ALockedEntryIsNeitherClearedNorMissing) {
    ASSERT_NE(std::getenv("QUILL_TEST_KEYRING_PASSWORD"), nullptr) << "run through scripts/test-keyring";
    fresh().store_smtp_password(31, "kept");
    fresh().store_integration_credential(kAiApiKeyUser, "sk-kept");
    {
        // The inner scope stops this daemon before the unlocked one is started below.
        ReplacedDaemon locked(false);
        const std::string reason = "the keyring that holds it is locked";
        EXPECT_THAT(sentence_of([] { fresh().delete_smtp_password(31); }),
                    StartsWith("Unable to remove the protected SMTP password: " + reason));
        EXPECT_THAT(sentence_of([] { fresh().delete_integration_credential(kAiApiKeyUser); }),
                    StartsWith("Unable to remove the protected integration credential: " + reason));
        EXPECT_THAT(sentence_of([] { fresh().read_smtp_password(31); }),
                    StartsWith("Unable to read the protected SMTP password: " + reason));
        // The status query answers false for a locked entry instead of throwing, although the key
        // was stored above.
        EXPECT_FALSE(fresh().integration_credential_status(kAiApiKeyUser));
        // An entry that was never stored is still missing, locked keyring or not.
        EXPECT_EQ(sentence_of([] { fresh().read_smtp_password(32); }), "The SMTP password has not been configured.");
        EXPECT_EQ(sentence_of([] { fresh().delete_smtp_password(32); }), "");
    }
    ReplacedDaemon unlocked(true);
    EXPECT_EQ(fresh().read_smtp_password(31), "kept");
    EXPECT_EQ(fresh().read_integration_credential(kAiApiKeyUser), "sk-kept");
    fresh().delete_smtp_password(31);
    EXPECT_EQ(raw_count(kSmtpService, "smtp-account-31"), 0);
}

} // namespace
} // namespace quill::secrets
