// The control command's operations on a real database, the in-memory keyring and a server on a port the system
// picks (the program's own port is fixed, so a test never takes it).
#include "bridge_fixture.h"

#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "bridge/bridge_control.h"
#include "bridge/bridge_error.h"
#include "bridge/bridge_http.h"
#include "commands/task_pool.h"
#include "storage/row.h"

namespace quill::bridge {
namespace {

using namespace std::chrono_literals;

// Starts with sharing switched off, unlike the base fixture, and with two accounts, so a test sees
// what enable itself changes. The Bootstrap secret stored by the base stays in place.
class BridgeControl : public BridgeTest {
  protected:
    // The base has to run first: it creates the instance id and sets enabled=1, which the UPDATE
    // here then turns back to 0.
    void SetUp() override {
        BridgeTest::SetUp();
        sql("UPDATE email_bridge_state SET enabled=0 WHERE id=1");
        bridge_.blocking_pool = &pool_;
        bridge_.listen_port = 0;
        add_account(1, "one");
        add_account(2, "two");
    }
    // The bridge holds a pointer to pool_, and members of this class are destroyed before those of
    // the base. Stopping the server here keeps it from running on after its pool is gone.
    void TearDown() override { stop_email_bridge_server(bridge_); }

    // The code a call fails with, or "" when it succeeds.
    std::string code_of(std::string_view operation, std::optional<std::vector<std::string>> ids, bool confirmed) {
        // Only a BridgeError is turned into a code. Another exception leaves this helper and fails
        // the test, so it cannot pass for an expected refusal.
        try {
            run_email_bridge_command(bridge_, operation, ids, confirmed);
            return "";
        } catch (const BridgeError& e) {
            return e.code();
        }
    }
    std::vector<std::string> stable_ids() {
        std::vector<std::string> ids;
        for (const auto& account : bridge_status(bridge_).accounts)
            ids.push_back(account.id);
        return ids;
    }
    // The query must name its column "value". It runs on a connection of its own and so sees what
    // the command has committed; only the first row is read.
    std::string one_text(const std::string& query) {
        auto db = storage::open_database(database_);
        auto statement = db.prepare(query);
        storage::Row row(statement);
        EXPECT_TRUE(statement.step()) << query;
        return row.get<std::string>("value");
    }
    // A grant has two halves, a database row and a secret stored under the grant's id, and both
    // are made here, for a revoked grant as well. The account list starts as [], so a later
    // rewrite is visible.
    void add_grant(const std::string& id, int revoked) {
        sql("INSERT INTO email_bridge_grants (id, client_instance_id, account_ids_json, scope, revoked) VALUES ('" +
            id + "', '" + std::string(kClient) + "', '[]', 'accounts.read', " + std::to_string(revoked) + ")");
        bridge_.secret_store->save_secret(id, std::string(64, 'a'));
    }

    commands::TaskPool pool_{4};
};

TEST_F(BridgeControl, OperationsAreMatchedExactlyAndEveryChangeNeedsConsent) {
    // Consent is checked before the name and the arguments: an unconfirmed "rename" gives
    // quil.consent, while a confirmed "ENABLE" gives quil.invalid. A confirmed select without a
    // list is invalid too, which differs from an empty list. Reading the status needs no consent.
    const struct {
        const char* operation;
        bool confirmed;
        std::optional<std::vector<std::string>> ids;
        const char* code;
    } cases[] = {
        {"status", false, std::nullopt, ""},
        {"status", true, std::nullopt, ""},
        {"enable", false, std::nullopt, "quil.consent"},
        {"disable", false, std::nullopt, "quil.consent"},
        {"select", false, std::vector<std::string>{}, "quil.consent"},
        {"ENABLE", true, std::nullopt, "quil.invalid"},
        {"rename", false, std::nullopt, "quil.consent"},
        {"select", true, std::nullopt, "quil.invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_of(c.operation, c.ids, c.confirmed), c.code) << c.operation << " " << c.confirmed;
    EXPECT_FALSE(bridge_status(bridge_).enabled);
    EXPECT_FALSE(bridge_status(bridge_).running);
}

TEST_F(BridgeControl, ASelectionRewritesLiveGrantsAndABadOneChangesNothing) {
    const auto ids = stable_ids();
    add_grant("11111111-1111-4111-8111-111111111111", 0);
    add_grant("22222222-2222-4222-8222-222222222222", 1);
    // The ids are passed in reverse order because the live grant must store them as given, second
    // before first, whereas the selection itself is compared without order. The revoked grant
    // keeps its [].
    ASSERT_EQ(code_of("select", std::vector<std::string>{ids[1], ids[0]}, true), "");
    EXPECT_THAT(bridge_status(bridge_).selected, ::testing::UnorderedElementsAre(ids[0], ids[1]));
    EXPECT_EQ(one_text("SELECT account_ids_json AS value FROM email_bridge_grants WHERE revoked=0"),
              "[\"" + ids[1] + "\",\"" + ids[0] + "\"]");
    EXPECT_EQ(one_text("SELECT account_ids_json AS value FROM email_bridge_grants WHERE revoked=1"), "[]");

    std::vector<std::string> too_many;
    for (int i = 0; i < 101; ++i)
        too_many.push_back("id-" + std::to_string(i));
    // A repeated id, a well-formed id that no account has, and a list of 101 ids. The selection of
    // two must survive all three refusals.
    for (const auto& bad : {std::vector<std::string>{ids[0], ids[0]},
                            std::vector<std::string>{"33333333-3333-4333-8333-333333333333"}, too_many})
        EXPECT_EQ(code_of("select", bad, true), "quil.invalid");
    EXPECT_EQ(bridge_status(bridge_).selected.size(), 2u);

    // An empty list is a valid selection: it clears the stored one and empties the live grant
    // without revoking it.
    ASSERT_EQ(code_of("select", std::vector<std::string>{}, true), "");
    EXPECT_TRUE(bridge_status(bridge_).selected.empty());
    EXPECT_EQ(one_text("SELECT account_ids_json AS value FROM email_bridge_grants WHERE revoked=0"), "[]");
}

TEST_F(BridgeControl, EnableServesOnceAndDisableRevokesEverything) {
    // Without the secret stored by the fixture, enable has to make one itself, which the check of
    // the stored value below relies on.
    bridge_.secret_store->delete_secret(secrets::kEmailBridgeUser);
    ASSERT_EQ(code_of("enable", std::nullopt, true), "");
    BridgeStatus status = bridge_status(bridge_);
    EXPECT_TRUE(status.enabled);
    EXPECT_TRUE(status.running);
    const auto secret = stored(secrets::kEmailBridgeUser);
    ASSERT_TRUE(secret);
    // Already serving: no new secret.
    ASSERT_EQ(code_of("enable", std::nullopt, true), "");
    EXPECT_EQ(stored(secrets::kEmailBridgeUser), secret);

    // One live and one revoked grant, because disable must delete the stored secrets of both, not
    // just those of the grants it revokes now.
    add_grant("11111111-1111-4111-8111-111111111111", 0);
    add_grant("22222222-2222-4222-8222-222222222222", 1);
    ASSERT_EQ(code_of("disable", std::nullopt, true), "");
    status = bridge_status(bridge_);
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.grants, 0);
    EXPECT_FALSE(stored(secrets::kEmailBridgeUser));
    EXPECT_FALSE(stored("11111111-1111-4111-8111-111111111111"));
    EXPECT_FALSE(stored("22222222-2222-4222-8222-222222222222"));
    // Nothing left to revoke or delete: still a success.
    EXPECT_EQ(code_of("disable", std::nullopt, true), "");
}

TEST_F(BridgeControl, APortInUseChangesNeitherTheSwitchNorTheSecret) {
    // The socket binds to port 0 on loopback, so the system picks a free port, and getsockname
    // then tells which one. Listening on it makes the port truly taken when enable tries it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    bridge_.listen_port = ntohs(address.sin_port);
    // Read before the attempt, so the comparison at the end would notice a secret that was
    // replaced before the port was found to be taken.
    const auto secret = stored(secrets::kEmailBridgeUser);

    EXPECT_EQ(code_of("enable", std::nullopt, true), "quil.port");
    EXPECT_FALSE(bridge_status(bridge_).enabled);
    EXPECT_EQ(stored(secrets::kEmailBridgeUser), secret);
    ::close(holder);
}

TEST_F(BridgeControl, ASecondOperationIsBusyAtOnceButRevocationWaitsForTheBridgeLock) {
    {
        // Even status, which changes nothing, is refused while another command runs. It must not
        // wait: this same thread holds the lock, so a wait would never end.
        std::lock_guard running(bridge_.command_lock);
        EXPECT_EQ(code_of("status", std::nullopt, false), "quil.busy");
    }
    // A request holding the Bridge lock for a moment, as a flooding client's requests do one after another.
    std::promise<void> held;
    // The promise is fulfilled once the lock is held, and the test waits for that before it calls
    // disable. Otherwise disable could finish before the thread starts, and the test would pass
    // without any contention.
    std::thread request([&] {
        std::lock_guard lock(bridge_.request_window_lock);
        held.set_value();
        std::this_thread::sleep_for(300ms);
    });
    held.get_future().wait();
    EXPECT_EQ(code_of("disable", std::nullopt, true), "");
    request.join();
}

TEST(BridgeHttpGate, OnlyALocalNonBrowserJsonPostToTheEndpointPasses) {
    // The request that passes. The rows below depart from it in one respect each, so a refusal can
    // be put down to that difference.
    const HeaderList good = {{"Host", "127.0.0.1:41873"}, {"Content-Type", "application/json"}};
    auto with = [&](HeaderList extra) {
        HeaderList headers = good;
        headers.insert(headers.end(), extra.begin(), extra.end());
        return headers;
    };
    auto without = [&](const std::string& name) {
        HeaderList headers;
        for (const auto& h : good)
            if (h.first != name) headers.push_back(h);
        return headers;
    };
    EXPECT_TRUE(check_bridge_http_request("POST", "/v2/email", good));
    EXPECT_TRUE(check_bridge_http_request("POST", "/v2/email",
                                          {{"hOsT", "127.0.0.1:41873"}, {"content-type", "application/json"}}));
    // The target is compared as a whole, so a trailing slash or a bare "?" is refused. Host needs
    // the numeric address with its port. Header names match in any case, as shown above, but the
    // content type's value does not. Origin and Sec-Fetch-Site refuse a request even with the
    // values "null" and "none".
    const struct {
        const char* method;
        const char* target;
        HeaderList headers;
    } refused[] = {
        {"GET", "/v2/email", good},
        {"PUT", "/v2/email", good},
        {"POST", "/v2/email/", good},
        {"POST", "/", good},
        {"POST", "/v2/email?", good},
        {"POST", "/v2/email?a=b", good},
        {"POST", "/V2/email", good},
        {"POST", "/v2/email", {{"Host", "localhost:41873"}, {"Content-Type", "application/json"}}},
        {"POST", "/v2/email", {{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}}},
        {"POST", "/v2/email", without("Host")},
        {"POST", "/v2/email", with({{"Origin", "null"}})},
        {"POST", "/v2/email", with({{"Sec-Fetch-Site", "none"}})},
        {"POST", "/v2/email", {{"Host", "127.0.0.1:41873"}, {"Content-Type", "application/json; charset=utf-8"}}},
        {"POST", "/v2/email", {{"Host", "127.0.0.1:41873"}, {"Content-Type", "Application/JSON"}}},
        {"POST", "/v2/email", without("Content-Type")},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(check_bridge_http_request(r.method, r.target, r.headers)) << r.method << " " << r.target;
}

TEST(BridgeHttpGate, OnlyTheExactBearerSchemeGivesAToken) {
    // The scheme is "Bearer" with one space after it. With nothing behind the space the token is
    // an empty string, which is not the same as no token: "Bearer" without the space gives none,
    // and so does a value with a control character.
    EXPECT_EQ(bearer_token({{"authorization", "Bearer a:b"}}), "a:b");
    EXPECT_EQ(bearer_token({{"Authorization", "Bearer "}}), "");
    for (const char* value : {"bearer a:b", "Bearer", "BEARER a:b", "Basic abc", "Bearer a\x01"})
        EXPECT_FALSE(bearer_token({{"Authorization", value}})) << value;
    EXPECT_FALSE(bearer_token({}));
    EXPECT_EQ(bridge_error_response("quil.busy").body(), R"({"error":"quil.busy"})");
    // One byte over kMaxBridgeAnswer, and the whole answer is replaced by the error instead of
    // being cut short.
    EXPECT_EQ(bridge_answer_response(std::string(kMaxBridgeAnswer + 1, 'x')).body(), R"({"error":"quil.limit"})");
}

} // namespace
} // namespace quill::bridge
