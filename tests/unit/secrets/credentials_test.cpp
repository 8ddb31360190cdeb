/*
 * Tests the credential layer that puts a cache in front of a credential store. A CountingStore
 * stands behind it, so a test can tell a cached answer from one fetched by the store by watching
 * the counts, and can make the open, read, write or delete step fail. The parameterized tests run
 * the same rules for SMTP, IMAP and integration credentials. The rest cover what lies between
 * kinds: separate names, status queries, locking, the process-wide store and an unreachable Secret
 * Service.
 */
#include "counting_store.h"
#include "secrets/credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace quill::secrets {
namespace {

using testing::CountingStore;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The error sentence of a failing call, or "" when it succeeded.
template <typename F> std::string sentence_of(F&& call) {
    // Only CredentialError becomes a sentence; any other exception escapes and fails the test. The
    // value returned by the call is dropped.
    try {
        call();
    } catch (const CredentialError& error) {
        return error.what();
    }
    return "";
}

// One kind of credential, with its three calls wrapped so that one test body serves all kinds.
// `missing` is a whole sentence, while the three failure texts are beginnings to which the store's
// own description is added.
struct KindCase {
    const char* name;
    std::string_view service;
    std::string user;
    std::function<std::string(Credentials&)> read;
    std::function<void(Credentials&, std::string_view)> store;
    std::function<void(Credentials&)> remove;
    std::string missing;
    std::string read_failure;
    std::string write_failure;
    std::string delete_failure;
};

// GoogleTest finds this through the namespace of KindCase and uses it to show the parameter;
// without it the raw bytes of the struct would be printed.
void PrintTo(const KindCase& kind, std::ostream* out) {
    *out << kind.name;
}

// The user names are spelled out here instead of being built, so a change in how they are formed
// fails the tests: account 42 must give smtp-account-42 and imap-account-42. Entries already saved
// under the old name would no longer be found after such a change.
std::vector<KindCase> kind_cases() {
    return {
        {"smtp", kSmtpService, "smtp-account-42", [](Credentials& c) { return c.read_smtp_password(42); },
         [](Credentials& c, std::string_view s) { c.store_smtp_password(42, s); },
         [](Credentials& c) { c.delete_smtp_password(42); }, "The SMTP password has not been configured.",
         "Unable to read the protected SMTP password: ", "Unable to protect the SMTP password: ",
         "Unable to remove the protected SMTP password: "},
        {"imap", kImapService, "imap-account-42", [](Credentials& c) { return c.read_imap_password(42); },
         [](Credentials& c, std::string_view s) { c.store_imap_password(42, s); },
         [](Credentials& c) { c.delete_imap_password(42); }, "The IMAP password has not been configured.",
         "Unable to read the protected IMAP password: ", "Unable to protect the IMAP password: ",
         "Unable to remove the protected IMAP password: "},
        {"integration", kIntegrationsService, "ai-api-key",
         [](Credentials& c) { return c.read_integration_credential(kAiApiKeyUser); },
         [](Credentials& c, std::string_view s) { c.store_integration_credential(kAiApiKeyUser, s); },
         [](Credentials& c) { c.delete_integration_credential(kAiApiKeyUser); },
         "The integration credential has not been configured.", "Unable to read the protected integration credential: ",
         "Unable to protect the integration credential: ", "Unable to remove the protected integration credential: "},
    };
}

class CredentialKindTest : public ::testing::TestWithParam<KindCase> {
  protected:
    // Each test gets a new fixture, and so an empty store with empty caches. The store must stay
    // declared before the credentials, which are initialized from it.
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
    Credentials credentials{store};
    const KindCase& kind = GetParam();

    std::string read() { return kind.read(credentials); }
    std::string read_sentence() {
        return sentence_of([&] { read(); });
    }
    // Puts a secret into the store behind the cache's back, as another program would.
    void plant(const std::string& secret) { store->open_entry(kind.service, kind.user).entry->write_secret(secret); }
};

TEST_P(CredentialKindTest, StoresUnderItsNameAndServesLaterReadsFromTheCache) {
    // A two-byte UTF-8 letter, a space, a line break and quotes must all come back byte for byte.
    const std::string secret = "p\xc3\xa4ss word\n\"quoted\"";
    kind.store(credentials, secret);
    EXPECT_EQ(store->peek(kind.service, kind.user), secret);

    // Taken after the store call, which has its own open and write; the two reads must then add
    // nothing, not even an open.
    const int calls = store->counts().total();
    EXPECT_EQ(read(), secret);
    EXPECT_EQ(read(), secret);
    EXPECT_EQ(store->counts().total(), calls);

    kind.store(credentials, "replaced");
    EXPECT_EQ(read(), "replaced");
    // No read has reached the store at all, so storing fills the cache itself and a second store
    // replaces what was cached.
    EXPECT_EQ(store->counts().reads, 0);
}

// Only the reads are compared, because planting the secret already counts as an open and a write.
TEST_P(CredentialKindTest, FirstReadOfAStoredEntryAsksTheStoreOnce) {
    plant("from before");
    EXPECT_EQ(read(), "from before");
    EXPECT_EQ(read(), "from before");
    EXPECT_EQ(store->counts().reads, 1);
}

TEST_P(CredentialKindTest, MissingEntryIsAskedForOnceAndThenKnownMissing) {
    EXPECT_EQ(read_sentence(), kind.missing);
    EXPECT_EQ(store->counts().reads, 1);
    EXPECT_EQ(read_sentence(), kind.missing);
    EXPECT_EQ(store->counts().total(), 2); // one open, one read

    // Known-missing holds even when another program creates the entry meanwhile.
    plant("late");
    // The remembered absence answers before the store is asked, so the planted entry stays unseen.
    EXPECT_EQ(read_sentence(), kind.missing);

    // Storing through the same object is what ends the remembered absence.
    kind.store(credentials, "now set");
    EXPECT_EQ(read(), "now set");
}

TEST_P(CredentialKindTest, DeleteLeavesKnownMissingWhetherOrNotTheEntryExisted) {
    kind.store(credentials, "secret");
    kind.remove(credentials);
    EXPECT_EQ(store->peek(kind.service, kind.user), std::nullopt);
    EXPECT_EQ(read_sentence(), kind.missing);

    kind.remove(credentials); // nothing there: still no error
    EXPECT_EQ(read_sentence(), kind.missing);
    // Deleting records the absence by itself, so neither of the two failed reads had to ask the
    // store.
    EXPECT_EQ(store->counts().reads, 0);
}

TEST_P(CredentialKindTest, EveryFailureCarriesTheStoresDescription) {
    store->read_failure = "bus error";
    EXPECT_EQ(read_sentence(), kind.read_failure + "bus error");
    store->write_failure = "disk full";
    EXPECT_EQ(sentence_of([&] { kind.store(credentials, "x"); }), kind.write_failure + "disk full");
    store->delete_failure = "denied";
    EXPECT_EQ(sentence_of([&] { kind.remove(credentials); }), kind.delete_failure + "denied");

    // The other three failure texts are still set, yet this one is reported: the entry is opened
    // before anything is done with it. The sentence is the same for every kind and every call.
    store->open_failure = "no store";
    const std::string open = "Unable to access the operating-system credential store: no store";
    EXPECT_EQ(read_sentence(), open);
    EXPECT_EQ(sentence_of([&] { kind.store(credentials, "x"); }), open);
    EXPECT_EQ(sentence_of([&] { kind.remove(credentials); }), open);
}

// The cache may change only after the store has accepted the change. Otherwise a failed write
// would serve "later" and a failed delete would report the secret as missing.
TEST_P(CredentialKindTest, FailuresLeaveTheCachedStateAsItWas) {
    kind.store(credentials, "earlier");

    store->write_failure = "disk full";
    EXPECT_NE(sentence_of([&] { kind.store(credentials, "later"); }), "");
    store->delete_failure = "denied";
    EXPECT_NE(sentence_of([&] { kind.remove(credentials); }), "");
    store->open_failure = "no store";
    EXPECT_NE(sentence_of([&] { kind.store(credentials, "later"); }), "");
    EXPECT_NE(sentence_of([&] { kind.remove(credentials); }), "");

    // The store still refuses to open, so "earlier" can only come from the cache.
    EXPECT_EQ(read(), "earlier");
    EXPECT_EQ(store->counts().reads, 0);
}

// A failure is not the same as a missing entry: it must not be remembered, or one brief fault
// would hide the secret for as long as the cache lives.
TEST_P(CredentialKindTest, FailedReadCachesNothing) {
    plant("there");
    store->read_failure = "timed out";
    EXPECT_EQ(read_sentence(), kind.read_failure + "timed out");
    store->read_failure.clear();
    store->open_failure = "no store";
    // Getting the open sentence shows that the second read went back to the store instead of
    // repeating the first failure.
    EXPECT_EQ(read_sentence(), "Unable to access the operating-system credential store: no store");
    store->open_failure.clear();

    EXPECT_EQ(read(), "there");
    // The failed read counts as one and the last read as the other; the attempt in between stopped
    // at the open and never became a read.
    EXPECT_EQ(store->counts().reads, 2);
}

// The kind's name becomes the last part of the test name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CredentialKindTest, ::testing::ValuesIn(kind_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Credentials, SmtpAndImapEntriesOfOneAccountAreDistinct) {
    auto store = std::make_shared<CountingStore>();
    Credentials credentials(store);
    credentials.store_smtp_password(7, "smtp secret");
    EXPECT_EQ(sentence_of([&] { credentials.read_imap_password(7); }), "The IMAP password has not been configured.");
    credentials.store_imap_password(7, "imap secret");
    // Removing the SMTP entry must leave both the stored and the cached IMAP password of account 7
    // alone.
    credentials.delete_smtp_password(7);

    EXPECT_EQ(credentials.read_imap_password(7), "imap secret");
    EXPECT_EQ(store->peek(kSmtpService, "smtp-account-7"), std::nullopt);
    EXPECT_EQ(store->peek(kImapService, "imap-account-7"), "imap secret");
    // The id is appended with its sign, so -7 gives a name with two hyphens and does not meet the
    // entry of account 7.
    EXPECT_EQ(store->peek(kSmtpService, "smtp-account--7"), std::nullopt);
    credentials.store_smtp_password(-7, "negative id");
    EXPECT_EQ(store->peek(kSmtpService, "smtp-account--7"), "negative id");
}

TEST(Credentials, StatusAsksTheStoreAndNeverTouchesTheCache) {
    auto store = std::make_shared<CountingStore>();
    Credentials credentials(store);
    // Opens the entry directly in the store, so the changes made through it stay unknown to the
    // cache.
    auto backing = [&] { return store->open_entry(kIntegrationsService, kGoogleAnalyticsUser).entry; };

    EXPECT_FALSE(credentials.integration_credential_status(kGoogleAnalyticsUser));
    backing()->write_secret("{\"type\":\"service_account\"}"); // a missing answer was not cached
    EXPECT_TRUE(credentials.integration_credential_status(kGoogleAnalyticsUser));
    // This read fills the cache, and the next steps depend on that copy being there.
    EXPECT_EQ(credentials.read_integration_credential(kGoogleAnalyticsUser), "{\"type\":\"service_account\"}");

    backing()->delete_entry(); // the cached secret is not consulted...
    EXPECT_FALSE(credentials.integration_credential_status(kGoogleAnalyticsUser));
    // ...nor replaced by the missing answer.
    EXPECT_EQ(credentials.read_integration_credential(kGoogleAnalyticsUser), "{\"type\":\"service_account\"}");

    // The entry exists again, so the false answers below come from the failures alone. A status
    // query reports a failing store as false and does not throw.
    backing()->write_secret("k");
    store->read_failure = "locked";
    EXPECT_FALSE(credentials.integration_credential_status(kGoogleAnalyticsUser));
    store->open_failure = "no store";
    EXPECT_FALSE(credentials.integration_credential_status(kGoogleAnalyticsUser));
}

TEST(Credentials, CacheLockIsNotHeldWhileTheStoreIsAsked) {
    auto store = std::make_shared<CountingStore>();
    Credentials credentials(store);
    // Account 2 has to be cached beforehand. A read of it that went to the store would run the
    // hook again, and a second set_value on the same promise throws.
    credentials.store_smtp_password(2, "cached");

    // `reached` tells the test that the slow read is inside the store, and `release` lets it go
    // on.
    std::promise<void> reached;
    std::promise<void> release;
    // The hook is kept in a std::function, which needs a copyable callable; a shared_future can be
    // copied into it, a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    store->during_read = [&, released] {
        reached.set_value();
        released.wait();
    };
    // Account 1 is not cached, so this read goes to the store and stops in the hook.
    auto slow = std::async(std::launch::async, [&] { return sentence_of([&] { credentials.read_smtp_password(1); }); });
    reached.get_future().wait();

    // While one read waits inside the store, others of the same cache go on.
    auto fast = std::async(std::launch::async, [&] {
        credentials.store_smtp_password(3, "new");
        return credentials.read_smtp_password(2);
    });
    // The outcome is kept and judged only after the release. If the cache lock were held during
    // the read, `fast` would wait for `slow`, and without the release both would wait forever; the
    // 20 seconds turn that into a failed test.
    const bool finished = fast.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(finished);
    EXPECT_EQ(fast.get(), "cached");
    EXPECT_EQ(slow.get(), "The SMTP password has not been configured.");
}

TEST(ProcessCredentials, ScopedStoreReplacesTheProcessWideOneWithFreshCaches) {
    auto outer = std::make_shared<CountingStore>();
    ScopedCredentialStore outer_scope(outer);
    store_smtp_password(5, "outer");
    EXPECT_EQ(credential_store(), outer);
    {
        auto inner = std::make_shared<CountingStore>();
        ScopedCredentialStore inner_scope(inner);
        // Account 5 is known to the outer cache, so a missing answer here shows that the inner
        // scope starts with a cache of its own.
        EXPECT_EQ(sentence_of([] { read_smtp_password(5); }), "The SMTP password has not been configured.");
        store_integration_credential(kAiApiKeyUser, "sk-1");
        EXPECT_TRUE(integration_credential_status(kAiApiKeyUser));
        EXPECT_EQ(inner->peek(kIntegrationsService, kAiApiKeyUser), "sk-1");
    }
    // Leaving the block brings back the outer store together with its filled cache, as the read
    // count of 0 below shows.
    EXPECT_EQ(read_smtp_password(5), "outer");
    EXPECT_EQ(outer->counts().reads, 0);
    EXPECT_EQ(outer->peek(kIntegrationsService, kAiApiKeyUser), std::nullopt);
}

TEST(SecretServiceStore, UnreachableServiceSaysAKeyringMustRunAndKeepsTheSecretOut) {
    // Relies on the session bus address set in no_real_keyring.cpp, which names a socket that does
    // not exist, so opening an entry fails.
    Credentials credentials(make_secret_service_store());
    const std::string secret = "hunter2-do-not-print";

    // All three calls finish before the loop starts, as the list of sentences is built first. They
    // cover store, read and delete.
    for (const std::string& sentence : {sentence_of([&] { credentials.store_smtp_password(1, secret); }),
                                        sentence_of([&] { credentials.read_smtp_password(1); }),
                                        sentence_of([&] { credentials.delete_imap_password(1); })}) {
        EXPECT_THAT(sentence, StartsWith("Unable to access the operating-system credential store: "));
        EXPECT_THAT(sentence, HasSubstr("a keyring such as GNOME Keyring or KWallet must be running"));
        // The secret was passed to the failing store call, so its error text must not repeat it.
        EXPECT_THAT(sentence, Not(HasSubstr(secret)));
    }
    EXPECT_FALSE(credentials.integration_credential_status(kAiApiKeyUser));
    // Nothing was cached: still no store, still the same sentence rather than "not configured".
    EXPECT_THAT(sentence_of([&] { credentials.read_smtp_password(1); }), StartsWith("Unable to access"));
}

} // namespace
} // namespace quill::secrets
