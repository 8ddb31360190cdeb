/*
 * Exercises what the bridge keeps in the database and the secret store: the instance id, stable
 * account ids, the selection, the on/off switch and the bootstrap secret. Each test gets a fresh
 * fixture, changes rows with raw SQL or saves secrets directly, then calls the production function
 * and compares its result or its error code. Failures are compared by code through code_of, and
 * count_rows looks behind the functions to see what was written. The last test swaps in a
 * credential store that fails on purpose, to tell a refused open from a failed operation.
 */
#include "bridge_fixture.h"

#include <gmock/gmock.h>

#include "bridge/bridge_error.h"
#include "commands/json_writer.h"

namespace quill::bridge {
namespace {

using ::testing::ElementsAre;

// Gives the code of the BridgeError the call throws. A call that returns normally yields a text
// that is no real code, so a missing failure shows up as an ordinary mismatch. Other exception
// types pass through and fail the test.
template <class F> std::string code_of(F&& call) {
    try {
        call();
    } catch (const BridgeError& error) {
        return error.code();
    }
    return "<no failure>";
}

// Opens its own connection, so it sees only what the tested function has committed. The table name
// is joined into the SQL because a table cannot be a bound parameter.
int count_rows(const std::filesystem::path& database, const std::string& table) {
    auto db = storage::open_database(database);
    auto query = db.prepare("SELECT COUNT(*) FROM " + table);
    query.step();
    return query.column<int>(0);
}

using BridgeStorage = BridgeTest;

TEST_F(BridgeStorage, InstanceIdIsMadeOnceAndKept) {
    const std::string again = ensure_bridge_instance_id(database_);
    EXPECT_EQ(again, instance_);
    EXPECT_EQ(again.size(), 36u);
    EXPECT_TRUE(is_uuid_text(again));
    // The hyphens of the 36-character form sit at 8, 13, 18 and 23, so index 14 is the first digit
    // of the third group, where a UUID carries its version.
    EXPECT_EQ(again[14], '4') << "a version-4 UUID";
}

TEST_F(BridgeStorage, AccountsKeepTheirStableIdsAndShowTheirFlags) {
    EXPECT_TRUE(list_bridge_accounts(database_).empty());
    // Listing hands out ids as it goes, so with no accounts there must be no id rows either.
    EXPECT_EQ(count_rows(database_, "email_bridge_account_ids"), 0);

    add_account(1, "first");
    add_account(2, "second");
    sql("UPDATE smtp_accounts SET is_active=0 WHERE id=2");
    sql("INSERT INTO imap_accounts (smtp_account_id, host, username, enabled) VALUES (1, 'imap.test', 'u', 1)");
    const auto listed = list_bridge_accounts(database_);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "first");
    EXPECT_EQ(listed[0].email, "first@example.test");
    EXPECT_TRUE(listed[0].active && listed[0].verified && listed[0].incoming);
    EXPECT_FALSE(listed[1].active);
    EXPECT_FALSE(listed[1].incoming) << "no receive settings";

    // Both a changed setting and a new account lie between the two listings, so equal ids below
    // come from storage and not from repeating the same computation on the same rows.
    sql("UPDATE imap_accounts SET enabled=0");
    add_account(3, "third");
    const auto again = list_bridge_accounts(database_);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].id, listed[0].id);
    EXPECT_EQ(again[1].id, listed[1].id);
    EXPECT_NE(again[2].id, again[0].id);
    EXPECT_FALSE(again[0].incoming) << "receive settings switched off";

    std::string json;
    commands::JsonWriter w(json);
    w.value(again[0]);
    // Compared as text, since the order of the keys and the absence of spaces are part of what is
    // being fixed here.
    EXPECT_EQ(json, R"({"active":true,"email":"first@example.test","id":")" + again[0].id +
                        R"(","incoming":false,"name":"first","verified":true})");
}

TEST_F(BridgeStorage, AHundredAccountsAreListedAndOneMoreIsRefusedWithoutWriting) {
    // The recursion adds i+1 while i is below 100, so it yields 1 to 100 and leaves id 101 free
    // for the extra account.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) "
        "INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient) "
        "SELECT i, 'a' || i, 'h', 587, 'none', 'u', 'a' || i || '@example.test', 'v@example.test' FROM n");
    EXPECT_EQ(list_bridge_accounts(database_).size(), 100u);
    // The listing above has stored its ids. They are cleared so that a count of 0 after the
    // refusal proves that the limit is checked before anything is written.
    sql("DELETE FROM email_bridge_account_ids");
    add_account(101, "extra");
    EXPECT_EQ(code_of([&] { list_bridge_accounts(database_); }), kLimit);
    EXPECT_EQ(count_rows(database_, "email_bridge_account_ids"), 0);
}

TEST_F(BridgeStorage, SelectionIsReadInTextOrder) {
    add_account(1, "a");
    add_account(2, "b");
    const auto listed = list_bridge_accounts(database_);
    // Inserted in the reverse of the listing order. The ids differ from run to run, so the
    // expected order has to be worked out by sorting.
    sql("INSERT INTO email_bridge_selected_accounts VALUES ('" + listed[1].id + "'), ('" + listed[0].id + "')");
    auto expected = std::vector<std::string>{listed[0].id, listed[1].id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read_selected_bridge_accounts(database_), expected);
}

TEST_F(BridgeStorage, SwitchWithoutItsRowIsAStorageFailure) {
    EXPECT_TRUE(read_bridge_enabled(database_));
    // A missing row must be reported as a failure; reading it as either on or off would hide a
    // damaged database.
    sql("DELETE FROM email_bridge_state");
    EXPECT_EQ(code_of([&] { read_bridge_enabled(database_); }), kStorage);
}

TEST_F(BridgeStorage, StoredBootstrapIsWrittenCompactWithANewSecretEachTime) {
    store_bridge_bootstrap(bridge_);
    const std::string first = stored(secrets::kEmailBridgeUser).value();
    // The empty template is 29 characters; with a 36-character id and a 64-character secret the
    // stored text is 129, which leaves no room for spaces or further keys.
    ASSERT_EQ(first.size(), std::string(R"({"instanceId":"","secret":""})").size() + 36 + 64);
    EXPECT_TRUE(first.starts_with(R"({"instanceId":")" + instance_ + R"(","secret":")"));
    const Bootstrap loaded = load_bridge_bootstrap(bridge_);
    EXPECT_EQ(loaded.instance_id, instance_);
    EXPECT_EQ(first, bootstrap_json(loaded));

    store_bridge_bootstrap(bridge_);
    // Storing again replaces the secret, so a bootstrap loaded earlier no longer matches what is
    // stored.
    EXPECT_NE(load_bridge_bootstrap(bridge_).secret, loaded.secret);
}

TEST_F(BridgeStorage, StoredBootstrapIsCheckedBeforeUse) {
    const std::string good(kKnownSecret);
    struct Case {
        std::string stored;
        std::string_view code;
    };
    // The first four parse but hold wrong values: a secret one character short, one too long, one
    // of the right length ending in a non-hex letter, and the id of another instance. These give
    // kIdentity. The last three lack a member or are not an object at all and give kCredential.
    const std::vector<Case> cases = {
        {bootstrap_json({instance_, good.substr(1)}), kIdentity},
        {bootstrap_json({instance_, good + "a"}), kIdentity},
        {bootstrap_json({instance_, good.substr(1) + "g"}), kIdentity},
        {bootstrap_json({"00000000-0000-4000-8000-000000000000", good}), kIdentity},
        {R"({"instanceId":")" + instance_ + R"("})", kCredential},
        {"not json", kCredential},
        {R"(["a","b"])", kCredential},
    };
    for (const auto& c : cases) {
        bridge_.secret_store->save_secret(secrets::kEmailBridgeUser, c.stored);
        EXPECT_EQ(code_of([&] { load_bridge_bootstrap(bridge_); }), c.code) << c.stored;
    }

    // Upper-case hex and an unknown key are both accepted, and the secret comes back in the case
    // it was stored in. Code that compares secrets as text has to allow for that.
    std::string upper = good;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    bridge_.secret_store->save_secret(secrets::kEmailBridgeUser,
                                      R"({"extra":1,"instanceId":")" + instance_ + R"(","secret":")" + upper + "\"}");
    EXPECT_EQ(load_bridge_bootstrap(bridge_).secret, upper);

    bridge_.secret_store->delete_secret(secrets::kEmailBridgeUser);
    EXPECT_EQ(code_of([&] { load_bridge_bootstrap(bridge_); }), kAuthorization);
    // Deleting an entry that is already gone counts as success, so removal can be repeated.
    EXPECT_EQ(code_of([&] { bridge_.secret_store->delete_secret(secrets::kEmailBridgeUser); }), "<no failure>");
}

TEST_F(BridgeStorage, TokenDigestIsComparedOverAllItsBytes) {
    const std::string token(kKnownSecret);
    EXPECT_TRUE(token_digest_matches(token, sha256(token)));
    // The first and the last byte of the 32-byte digest. Flipping one bit in either must be
    // noticed, which a comparison that stops early or starts late would miss.
    for (const std::size_t byte : {std::size_t{0}, std::size_t{31}}) {
        Digest other = sha256(token);
        other[byte] ^= 0x01;
        EXPECT_FALSE(token_digest_matches(token, other)) << "differs in byte " << byte;
    }
    std::string hex;
    for (const unsigned char b : sha256(token)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // High half first: a byte 0xa7 becomes "a" and then "7".
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0f];
    }
    EXPECT_EQ(hex, python_reference("sha256 " + token));
}

// A store that fails as a keyring would: open refused, or every operation failing.
class FailingStore : public secrets::CredentialStore {
  public:
    explicit FailingStore(bool open) : open_(open) {}
    secrets::OpenOutcome open_entry(std::string_view, std::string_view) override {
        // An open that fails is told by the null entry, with the reason beside it.
        if (!open_) return {nullptr, "no Secret Service"};
        struct Entry : secrets::CredentialEntry {
            secrets::StoreOutcome read_secret() override { return secrets::StoreOutcome::failure("locked"); }
            secrets::StoreOutcome write_secret(std::string_view) override {
                return secrets::StoreOutcome::failure("locked");
            }
            secrets::StoreOutcome delete_entry() override { return secrets::StoreOutcome::failure("locked"); }
        };
        return {std::make_unique<Entry>(), {}};
    }

  private:
    bool open_;
};

TEST_F(BridgeStorage, SecretStoreFailuresHaveTheirCodes) {
    CredentialManagerSecretStore store;
    {
        // The store object above was made before this replacement and still meets it, so it looks
        // up the credential store when it is used. The block ends this replacement before the next
        // one begins.
        secrets::ScopedCredentialStore broken(std::make_shared<FailingStore>(false));
        EXPECT_EQ(code_of([&] { store.load_secret("k"); }), kCredential);
        EXPECT_EQ(code_of([&] { store.save_secret("k", "v"); }), kCredential);
        EXPECT_EQ(code_of([&] { store.delete_secret("k"); }), kCredential);
    }
    secrets::ScopedCredentialStore locked(std::make_shared<FailingStore>(true));
    // Only a failed read of an opened entry gives kAuthorization; failed writes and deletes give
    // kCredential, as a refused open does for all three.
    EXPECT_EQ(code_of([&] { store.load_secret("k"); }), kAuthorization);
    EXPECT_EQ(code_of([&] { store.save_secret("k", "v"); }), kCredential);
    EXPECT_EQ(code_of([&] { store.delete_secret("k"); }), kCredential);
}

} // namespace
} // namespace quill::bridge
