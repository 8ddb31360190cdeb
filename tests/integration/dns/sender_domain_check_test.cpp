/*
 * Checks stored sender domains against a local DNS server and compares the returned status with
 * the expected one. One dnsmasq peer serves the whole suite, while each test gets its own folder
 * and database. SetUp points the resolver at the peer through a process-wide override, which
 * TearDown clears. A test inserts a domain row and passes its id to check_sender_domain, which
 * finds the database through state_.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "accounts/dns_resolver.h"
#include "accounts/sender_domains.h"
#include "dns_peers.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::accounts {
namespace {

// The token whose proof records.conf publishes.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

class SenderDomainCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<testing::DnsmasqPeer>(); }
    static void TearDownTestSuite() { peer_.reset(); }
    void SetUp() override {
        state_.database_path = storage::init_database(folder_.path());
        dns::set_server_override(dns::ServerOverride{peer_->port(), 1, 1});
    }
    void TearDown() override { dns::set_server_override(std::nullopt); }

    // Every row carries kToken, so the outcome depends on the domain's records alone. The returned
    // id is valid only because the insert and last_insert_rowid share one connection.
    std::int64_t insert(std::string_view domain, std::string_view status = "pending") {
        auto db = storage::open_database(state_.database_path);
        db.prepare("INSERT INTO sender_domains (domain, verification_token, status) VALUES (?1, ?2, ?3)")
            .bind_all(domain, kToken, status)
            .run();
        return db.last_insert_rowid();
    }

    static std::unique_ptr<testing::DnsmasqPeer> peer_;
    testing::TempFolder folder_{"dnscheck"};
    core::AppState state_;
};
std::unique_ptr<testing::DnsmasqPeer> SenderDomainCheck::peer_;

TEST_F(SenderDomainCheck, EveryCheckRecomputesAndStampsTheStatus) {
    const struct {
        std::string domain;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"match.quill.test", "pending", "verified"},    // the value inside other text of the record
        {"split.quill.test", "pending", "verified"},    // the value split over two strings of one record
        {"case.quill.test", "pending", "pending"},      // the value in other letter case
        {"missing.quill.test", "verified", "pending"},  // the record has gone: no longer verified
        {"mail.quill.test/path", "pending", "pending"}, // no DNS name at all
    };
    for (const auto& c : cases) {
        const auto id = insert(c.domain, c.stored);
        const auto checked = check_sender_domain(state_, id);
        EXPECT_EQ(checked.id, id);
        EXPECT_EQ(checked.domain, c.domain);
        EXPECT_EQ(checked.status, c.expected) << c.domain;
        // Where stored and expected status are both pending, only this stamp shows that the check
        // ran.
        EXPECT_TRUE(checked.checked_at.has_value()) << c.domain;
    }
}

TEST_F(SenderDomainCheck, ASilentServerLeavesTheDomainPending) {
    testing::SilentServer silent;
    // Replaces the override from SetUp. The dnsmasq peer would turn this same domain from pending
    // to verified, so a pending result also shows that the silent server was the one asked.
    dns::set_server_override(dns::ServerOverride{silent.port(), 1, 1});
    const auto checked = check_sender_domain(state_, insert("match.quill.test"));
    EXPECT_EQ(checked.status, "pending");
    EXPECT_TRUE(checked.checked_at.has_value());
}

} // namespace
} // namespace quill::accounts
