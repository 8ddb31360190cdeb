/*
 * Sends envelopes straight to handle_bridge_request, with no HTTP in between, and checks the code
 * or the exact text that comes back. Envelopes get their ids from a counter, because a repeated id
 * is refused as a replay. A proven connect yields a grant id and a token, which joined by a colon
 * form the bearer that accounts and revoke need. Time moves only when a test moves now_, so the
 * request window can be checked to the millisecond. Failures are brought about by an SQL trigger,
 * a held lock, a missing folder and stores that refuse or throw.
 */
#include "bridge_fixture.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "bridge/bridge_error.h"

namespace quill::bridge {
namespace {

using nlohmann::json;

class BridgeProtocol : public BridgeTest {
  protected:
    // Counts up within one test: the first id is abcdef00-0000-4000-8000-000000000001. The id has
    // 36 characters, so the buffer of 40 has room for it and its terminator. The letters in the
    // prefix matter to the replay test, which turns an id into upper case to get a different one.
    std::string next_id() {
        char id[40];
        std::snprintf(id, sizeof id, "abcdef00-0000-4000-8000-%012d", ++ids_);
        return id;
    }
    // Gives a valid envelope without a proof: the current version, a fresh id, the known client
    // and this installation as its target. Tests then spoil single fields of it.
    Envelope request(std::string action) {
        return Envelope{2, next_id(), std::string(kClient), std::move(action), instance_, std::nullopt};
    }
    // Python's proof; the tests of the proofs themselves compare with it.
    std::string proof(const std::string& label, const Envelope& e,
                      const std::string& secret = std::string(kKnownSecret)) {
        return python_reference("proof " + label + " " + secret + " " + e.request_id + " " + e.client_instance_id +
                                " " + instance_);
    }
    // The same proof without starting Python, for the many connects of the other tests.
    std::string client_proof(const Envelope& e, const std::string& secret = std::string(kKnownSecret)) {
        // The signed text binds the proof to one request, one client and one installation. A proof
        // therefore has to be computed after the request id is set, and it does not fit an
        // envelope with another id.
        return base64(hmac_sha256(secret, "harnwick.email-bridge.v2/client/" + e.request_id + "/" +
                                              e.client_instance_id + "/" + instance_));
    }
    Envelope proven_connect() {
        Envelope e = request("connect");
        e.proof = client_proof(e);
        return e;
    }
    BridgeReply send(const Envelope& e, const std::optional<std::string>& bearer = std::nullopt) {
        return handle_bridge_request(bridge_, e, bearer);
    }
    // On a failure this returns a null JSON value. A later at() on it throws and ends the test
    // there, instead of letting it go on with made-up data.
    json answer(const Envelope& e, const std::optional<std::string>& bearer = std::nullopt) {
        const BridgeReply reply = send(e, bearer);
        EXPECT_TRUE(reply.ok()) << reply.code;
        return reply.ok() ? json::parse(reply.answer) : json();
    }
    // The result is 36 characters of grant id, the colon at index 36 and 64 characters of token.
    // The cases that damage a bearer cut it at these positions.
    std::string bearer_of(const json& connected) {
        return connected.at("grantId").get<std::string>() + ":" + connected.at("token").get<std::string>();
    }
    // A new window, so the tests below are not limited by the requests they made before.
    void next_window() { now_ += std::chrono::seconds(60); }

    int ids_ = 0;
};

TEST_F(BridgeProtocol, CapabilitiesNameTheProgramAndProveTheSecret) {
    const Envelope e = request("capabilities");
    const BridgeReply reply = send(e);
    ASSERT_TRUE(reply.ok()) << reply.code;
    const std::string server_proof = proof("server", e);
    // 32 bytes in base64 make 44 characters including one "=". The check also stops the test when
    // Python did not run, since python_reference then returns a text of another length.
    ASSERT_EQ(server_proof.size(), 44u);
    // Compared as text and not as parsed JSON, so the order of the keys and the absence of blanks
    // are part of what is checked.
    EXPECT_EQ(reply.answer, R"({"app":"quillstone","capabilities":["accounts.read"],"instanceId":")" + instance_ +
                                R"(","proof":")" + server_proof + R"(","requestId":")" + e.request_id +
                                R"(","version":2})");
    EXPECT_EQ(compute_server_proof(kKnownSecret, e.request_id, kClient, instance_), server_proof);
}

TEST_F(BridgeProtocol, ClientProofIsCheckedStrictly) {
    const Envelope e = request("connect");
    const std::string good = proof("client", e);
    EXPECT_EQ(good, client_proof(e));
    EXPECT_TRUE(verify_client_proof(kKnownSecret, good, e.request_id, kClient, instance_));
    std::string last_bit_set = good;
    // Valid last characters stand for multiples of four, so adding one gives the next base64
    // character, for example "A" becomes "B". A lenient decoder would drop the extra bit and get
    // the same 32 bytes, so the text has to be checked strictly.
    last_bit_set[42] = static_cast<char>(last_bit_set[42] + 1); // 32 bytes leave two bits that must be zero
    // In order: empty, without its padding, with a spare bit set, made for the server's label,
    // with a letter in place of the padding, and made with another secret. The server's proof must
    // fail here, or a client could send back what capabilities gave it.
    for (const std::string& bad : {std::string(), good.substr(0, 43), last_bit_set, proof("server", e),
                                   good.substr(0, 43) + "A", proof("client", e, std::string(64, 'a'))}) {
        EXPECT_FALSE(verify_client_proof(kKnownSecret, bad, e.request_id, kClient, instance_)) << bad;
    }
}

TEST_F(BridgeProtocol, EveryCheckAnswersItsCodeInOrder) {
    add_account(1, "shared");
    const auto listed = list_bridge_accounts(database_);
    sql("INSERT INTO email_bridge_selected_accounts VALUES ('" + listed[0].id + "')");
    const json connected = answer(proven_connect());
    const std::string bearer = bearer_of(connected);
    // Only the 36 characters of the grant id change; the token behind the colon stays correct, so
    // a refusal comes from the id alone.
    std::string upper_grant = bearer;
    std::transform(upper_grant.begin(), upper_grant.begin() + 36, upper_grant.begin(), ::toupper);

    struct Case {
        const char* name;
        // Receives a valid accounts request without a bearer. A case that needs one sets it, so
        // "accounts without token" has nothing to change.
        std::function<void(Envelope&, std::optional<std::string>&)> change;
        std::string_view code;
    };
    using B = std::optional<std::string>;
    // Cases with two faults fix the order of the checks. A bad id in a version 1 request still
    // gives kVersion. An unknown action gives kAuthorization without a token and kScope with one,
    // so a caller without a grant does not learn which actions exist. Action names are compared
    // with case.
    const std::vector<Case> cases = {
        {"version 1", [](Envelope& e, B&) { e.version = 1; }, kVersion},
        {"version 1 before a bad id", [](Envelope& e, B&) { e.version = 1, e.request_id = "x"; }, kVersion},
        {"request id not a UUID", [](Envelope& e, B&) { e.request_id = "not-a-uuid"; }, kInvalid},
        {"client id not a UUID", [](Envelope& e, B&) { e.client_instance_id = std::string(33, 'a'); }, kInvalid},
        {"no target", [](Envelope& e, B&) { e.target_instance_id.reset(); }, kIdentity},
        {"another target", [](Envelope& e, B&) { e.target_instance_id = std::string(kClient); }, kIdentity},
        {"connect without proof", [](Envelope& e, B&) { e.action = "connect"; }, kAuthorization},
        {"connect with 43 characters",
         [this](Envelope& e, B&) { e.action = "connect", e.proof = client_proof(e).substr(0, 43); }, kAuthorization},
        {"accounts without token", [](Envelope&, B&) {}, kAuthorization},
        {"token without colon", [&](Envelope&, B& b) { b = bearer.substr(0, 36) + bearer.substr(37); }, kAuthorization},
        {"grant id in upper case", [&](Envelope&, B& b) { b = upper_grant; }, kAuthorization},
        {"63-byte token secret", [&](Envelope&, B& b) { b = bearer.substr(0, bearer.size() - 1); }, kAuthorization},
        {"wrong token secret", [&](Envelope&, B& b) { b = bearer.substr(0, 37) + std::string(64, '0'); },
         kAuthorization},
        {"no such grant", [&](Envelope&, B& b) { b = std::string(kClient) + bearer.substr(36); }, kAuthorization},
        {"grant of another client",
         [&](Envelope& e, B& b) { e.client_instance_id = "11111111-2222-4333-8444-555555555555", b = bearer; },
         kAuthorization},
        {"unknown action with token", [&](Envelope& e, B& b) { e.action = "delete", b = bearer; }, kScope},
        {"unknown action without token", [&](Envelope& e, B&) { e.action = "delete"; }, kAuthorization},
        {"Accounts in another case", [&](Envelope& e, B& b) { e.action = "Accounts", b = bearer; }, kScope},
    };
    for (const Case& c : cases) {
        next_window();
        Envelope e = request("accounts");
        B b;
        c.change(e, b);
        EXPECT_EQ(send(e, b).code, c.code) << c.name;
    }

    next_window();
    Envelope replayed = request("capabilities");
    EXPECT_TRUE(send(replayed).ok());
    EXPECT_EQ(send(replayed).code, kReplay);
    // Ids are compared as text, not as UUID values: "abcdef00..." and "ABCDEF00..." count as two
    // ids, so the second passes within the same window.
    std::transform(replayed.request_id.begin(), replayed.request_id.end(), replayed.request_id.begin(), ::toupper);
    EXPECT_TRUE(send(replayed).ok()) << "an id in upper case is another id";
    // The id is recorded before the target is checked. Correcting the target and sending the same
    // id again is therefore a replay; a client needs a new id for each attempt.
    Envelope failed_then_again = request("capabilities");
    failed_then_again.target_instance_id.reset();
    EXPECT_EQ(send(failed_then_again).code, kIdentity);
    failed_then_again.target_instance_id = instance_;
    EXPECT_EQ(send(failed_then_again).code, kReplay) << "a failed request's id stays used";

    // This flips the switch in the database alone, so the grant and its token stay. The switch is
    // read on each request, which lets the same bearer work again once it is back on.
    sql("UPDATE email_bridge_state SET enabled=0");
    EXPECT_EQ(send(request("capabilities")).code, kAuthorization) << "sharing off";
    EXPECT_EQ(send(request("accounts"), bearer).code, kAuthorization);
    sql("UPDATE email_bridge_state SET enabled=1");
    EXPECT_TRUE(answer(request("accounts"), bearer).is_object()) << "the grant still works";
}

TEST_F(BridgeProtocol, SixtyRequestsPassEachWindowRefusedOnesIncluded) {
    // This request is the first, the refused version 1 request the second, and the loop sends
    // numbers 3 to 60. The clock stands still meanwhile, so all of them fall into one window.
    const Envelope first = request("capabilities");
    EXPECT_TRUE(send(first).ok());
    Envelope old_version = request("capabilities");
    old_version.version = 1;
    EXPECT_EQ(send(old_version).code, kVersion);
    for (int i = 3; i <= 60; ++i)
        ASSERT_TRUE(send(request("capabilities")).ok()) << i;
    EXPECT_EQ(send(request("capabilities")).code, kLimit) << "the 61st";
    // At 59,999 ms the window is still closed, and one more millisecond makes the full 60 seconds.
    // The two refused requests in between do not push its end back.
    now_ += std::chrono::milliseconds(59'999);
    EXPECT_EQ(send(request("capabilities")).code, kLimit);
    now_ += std::chrono::milliseconds(1);
    EXPECT_TRUE(send(first).ok()) << "a new window may reuse an earlier id";
}

TEST_F(BridgeProtocol, ConnectGrantsOnceAndRevokeEndsIt) {
    add_account(1, "one");
    add_account(2, "two");
    add_account(3, "three");
    const auto listed = list_bridge_accounts(database_);
    // Of the three accounts the first two are selected before the connect, and the grant takes its
    // account list from that selection.
    for (int i : {0, 1})
        sql("INSERT INTO email_bridge_selected_accounts VALUES ('" + listed[i].id + "')");

    const json connected = answer(proven_connect());
    EXPECT_EQ(connected.at("scope"), "accounts.read");
    EXPECT_EQ(connected.at("instanceId"), instance_);
    const std::string grant = connected.at("grantId").get<std::string>();
    EXPECT_EQ(stored(grant), connected.at("token").get<std::string>());
    EXPECT_EQ(connected.at("token").get<std::string>().size(), 64u);
    // The two connects have different request ids, yet the answers are equal. Connecting again
    // neither makes a second grant nor changes the token the client already holds.
    EXPECT_EQ(answer(proven_connect()), connected) << "the live grant and its token again";

    // The grant named the first two; the user narrows the selection to the first, and the second is deleted.
    sql("DELETE FROM email_bridge_selected_accounts WHERE stable_id='" + listed[1].id + "'");
    // The third account is selected after the grant was made. The grant now covers one and two,
    // the selection one and three, and the answer holds what is in both: just the first.
    sql("INSERT INTO email_bridge_selected_accounts VALUES ('" + listed[2].id + "')");
    const std::string bearer = bearer_of(connected);
    json accounts = answer(request("accounts"), bearer);
    ASSERT_EQ(accounts.at("accounts").size(), 1u);
    EXPECT_EQ(accounts.at("accounts")[0].at("id"), listed[0].id);
    EXPECT_EQ(send(request("accounts"), bearer).answer,
              R"({"accounts":[{"active":true,"email":"one@example.test","id":")" + listed[0].id +
                  R"(","incoming":false,"name":"one","verified":true}],"instanceId":")" + instance_ +
                  R"(","version":2})");
    // With nothing selected the grant is still accepted and gets an empty list, not an error.
    sql("DELETE FROM email_bridge_selected_accounts");
    EXPECT_EQ(answer(request("accounts"), bearer).at("accounts"), json::array());

    // Revoking deletes the stored token as well. After that the bearer is unknown even to revoke,
    // so a second call gives kAuthorization and not another success.
    EXPECT_EQ(send(request("revoke"), bearer).answer, R"({"revoked":true})");
    EXPECT_FALSE(stored(grant));
    EXPECT_EQ(send(request("accounts"), bearer).code, kAuthorization);
    EXPECT_EQ(send(request("revoke"), bearer).code, kAuthorization);

    // Revocation is final for a grant: the next connect makes a new one, with another id and
    // another token.
    const json renewed = answer(proven_connect());
    EXPECT_NE(renewed.at("grantId"), connected.at("grantId"));
    EXPECT_NE(renewed.at("token"), connected.at("token"));
}

TEST_F(BridgeProtocol, AccountTextsAreEscapedInTheAnswerAndNeverBreakItsLine) {
    add_account(1, "one");
    // The name gets quotes, a backslash, a line break made by char(13, 10), the line separator
    // U+2028 from char(8232) and the byte FF, which is not valid in UTF-8.
    sql("UPDATE smtp_accounts SET name = 'Say \"hi\" \\ ' || char(13, 10) || 'X-Injected: yes' || char(8232) || "
        "CAST(X'FF' AS TEXT)");
    sql("INSERT INTO email_bridge_selected_accounts VALUES ('" + list_bridge_accounts(database_)[0].id + "')");
    const std::string bearer = bearer_of(answer(proven_connect()));
    const std::string text = send(request("accounts"), bearer).answer;
    // The length is given because the third character is a zero byte, at which the string literal
    // would otherwise end.
    EXPECT_EQ(text.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << text;
    // Parsing gives the line break and the separator back unchanged, so they were escaped and not
    // removed. The byte FF has become U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(json::parse(text).at("accounts")[0].at("name"), "Say \"hi\" \\ \r\nX-Injected: yes\u2028\xef\xbf\xbd")
        << "the name as stored, its invalid byte replaced";
}

TEST_F(BridgeProtocol, AConnectIsAnsweredOnceWhileItsSecretLives) {
    const Envelope captured = proven_connect();
    const json connected = answer(captured);
    // Other ids may be used again in a new window, as the sixty-request test shows. The id of an
    // answered connect is remembered beyond it, so a captured connect cannot fetch the token
    // later.
    next_window();
    EXPECT_EQ(send(captured).code, kReplay) << "replayed after its window";

    Envelope with_new_secret = captured;
    const std::string rotated(64, 'b');
    store_bootstrap(instance_, rotated);
    // The old request id is kept and just the proof is made anew, so the success shows that the
    // new secret has cleared the remembered id. The answer still holds the earlier grant and
    // token.
    with_new_secret.proof = client_proof(captured, rotated);
    next_window();
    EXPECT_EQ(answer(with_new_secret), connected) << "a new secret starts a new set; grants survive it";
}

// Keeps the keys the bridge saved and deleted; can refuse deletions.
class RecordingStore : public BridgeSecretStore {
  public:
    explicit RecordingStore(bool refuse_delete) : refuse_delete_(refuse_delete) {}
    std::string load_secret(std::string_view key) override { return inner_.load_secret(key); }
    void save_secret(std::string_view key, std::string_view value) override {
        // The key is noted before the inner store is called, so the list also shows a save that
        // failed.
        saved.emplace_back(key);
        inner_.save_secret(key, value);
    }
    void delete_secret(std::string_view key) override {
        deleted.emplace_back(key);
        // Fails after noting the key but before the inner deletion, so the test can see both that
        // a deletion was tried and that the token is still there.
        if (refuse_delete_) fail(kCredential);
        inner_.delete_secret(key);
    }
    std::vector<std::string> saved, deleted;

  private:
    bool refuse_delete_;
    CredentialManagerSecretStore inner_;
};

TEST_F(BridgeProtocol, AFailedGrantInsertTakesItsTokenBack) {
    // The trigger aborts each insert of a grant, while other statements work, so the connect gets
    // as far as storing its token and then fails.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON email_bridge_grants BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (const bool refuse_delete : {false, true}) {
        auto store = std::make_unique<RecordingStore>(refuse_delete);
        // The reference is taken before the pointer is moved. The object itself stays where it is
        // and belongs to the bridge, so seen is valid as long as recording lives.
        RecordingStore& seen = *store;
        Bridge recording(database_, std::move(store), [this] { return now_; });
        const BridgeReply reply = handle_bridge_request(recording, proven_connect(), std::nullopt);
        // One save although the insert failed shows that the token is stored before its row. The
        // comparison below then wants that same key deleted.
        ASSERT_EQ(seen.saved.size(), 1u);
        EXPECT_EQ(seen.deleted, seen.saved);
        if (refuse_delete) {
            EXPECT_EQ(reply.code, kCredential) << "the deletion's code";
            EXPECT_TRUE(stored(seen.saved[0])) << "the token stays behind";
        } else {
            EXPECT_EQ(reply.code, kStorage);
            EXPECT_FALSE(stored(seen.saved[0]));
        }
    }
}

TEST_F(BridgeProtocol, ALockHeldElsewhereIsBusyAndReleasedAfterwards) {
    {
        // The request runs on another thread, since this one holds the lock. Waiting for its
        // result inside the block makes sure the lock is still held when the request tries it. The
        // request gives up with kBusy, whereas a disable command waits.
        std::lock_guard held(bridge_.request_window_lock);
        auto elsewhere = std::async(std::launch::async, [&] { return send(request("capabilities")).code; });
        EXPECT_EQ(elsewhere.get(), kBusy);
    }
    EXPECT_TRUE(send(request("capabilities")).ok());
}

// A store that throws what no bridge operation expects, once.
class FaultyStore : public BridgeSecretStore {
  public:
    std::string load_secret(std::string_view key) override {
        if (fault_) {
            // Cleared before the throw, so the next load reaches the inner store and the second
            // request can succeed.
            fault_ = false;
            throw std::runtime_error("unexpected");
        }
        return inner_.load_secret(key);
    }
    void save_secret(std::string_view key, std::string_view value) override { inner_.save_secret(key, value); }
    void delete_secret(std::string_view key) override { inner_.delete_secret(key); }

  private:
    bool fault_ = true;
    CredentialManagerSecretStore inner_;
};

TEST_F(BridgeProtocol, AFaultMidRequestAnswersUnavailableAndTheNextIsServed) {
    Bridge faulty(database_, std::make_unique<FaultyStore>(), [this] { return now_; });
    // The exception carries no bridge code, and it must be turned into an answer instead of
    // leaving handle_bridge_request.
    EXPECT_EQ(handle_bridge_request(faulty, request("capabilities"), std::nullopt).code, kUnavailable);
    EXPECT_TRUE(handle_bridge_request(faulty, request("capabilities"), std::nullopt).ok());
    // Shows that the lock is free after both requests, the one that threw included. It has to be
    // unlocked again, because a mutex must not be destroyed while it is held.
    EXPECT_TRUE(faulty.request_window_lock.try_lock());
    faulty.request_window_lock.unlock();
}

TEST_F(BridgeProtocol, StorageAndStoreFailuresPassTheirCodes) {
    // The secret is the right one and the instance id is another's, so kIdentity comes from
    // comparing the stored id with the database's.
    store_bootstrap("00000000-0000-4000-8000-000000000000", std::string(kKnownSecret));
    EXPECT_EQ(send(request("capabilities")).code, kIdentity) << "a Bootstrap of another installation";
    bridge_.secret_store->delete_secret(secrets::kEmailBridgeUser);
    EXPECT_EQ(send(request("capabilities")).code, kAuthorization) << "no Bootstrap";

    // The folder of this database does not exist, so it cannot be opened, and that failure is
    // reported as kBusy.
    Bridge elsewhere(folder_ / "missing" / "quillstone.sqlite3", std::make_unique<CredentialManagerSecretStore>(),
                     [this] { return now_; });
    EXPECT_EQ(handle_bridge_request(elsewhere, request("capabilities"), std::nullopt).code, kBusy);
}

} // namespace
} // namespace quill::bridge
