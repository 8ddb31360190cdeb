#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/errors.h"
#include "delivery/account_rotation.h"
#include "queue_fixture.h"

namespace quill::delivery {
namespace {

using testing::at;

class AccountRotationTest : public testing::QueueFixture {
  protected:
    void SetUp() override {
        QueueFixture::SetUp();
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,"
            " is_verified) VALUES (3, 'C', 'smtp.c.test', 465, 'ssl', 'c', 'c@c.test', 'me@c.test', 1);"
            "INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, campaign_limit) VALUES"
            " (7, 3, 100), (7, 1, 100), (7, 2, 100), (8, 1, 100)");
        add_contact(1, "ana@example.test");
    }
    std::vector<RotationAccount> rotation() { return load_smtp_rotation(*db_, clock(), 7); }
    std::vector<std::int64_t> rotation_ids() {
        std::vector<std::int64_t> ids;
        for (const auto& r : rotation())
            ids.push_back(r.account.id);
        return ids;
    }
    // Successful deliveries of a campaign through an account, each to a contact of its own.
    void add_sent(std::int64_t campaign_id, std::int64_t account_id, const std::string& sent_at, int count = 1) {
        for (int i = 0; i < count; ++i) {
            const auto contact = next_contact_++;
            sql("INSERT INTO contacts (id, email, consent_source) VALUES (" + std::to_string(contact) + ", 'x" +
                std::to_string(contact) +
                "@example.test', 'import');"
                "INSERT INTO deliveries (campaign_id, contact_id, status, smtp_account_id, sent_at) VALUES (" +
                std::to_string(campaign_id) + ", " + std::to_string(contact) + ", 'successful', " +
                std::to_string(account_id) + ", '" + sent_at + "')");
        }
    }

    std::int64_t next_contact_ = 100;
};

TEST_F(AccountRotationTest, OnlyEnabledSelectionsOfActiveVerifiedAccountsInIdOrder) {
    struct Case {
        const char* change;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {
        {"SELECT 1", {1, 2, 3}},
        {"UPDATE campaign_smtp_accounts SET enabled = 0 WHERE campaign_id = 7 AND smtp_account_id = 2", {1, 3}},
        {"UPDATE smtp_accounts SET is_active = 0 WHERE id = 1", {2, 3}},
        {"UPDATE smtp_accounts SET is_verified = 0 WHERE id = 3", {1, 2}},
        {"DELETE FROM campaign_smtp_accounts WHERE campaign_id = 7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        sql("UPDATE campaign_smtp_accounts SET enabled = 1; UPDATE smtp_accounts SET is_active = 1, is_verified = 1");
        sql(c.change);
        EXPECT_EQ(rotation_ids(), c.ids);
    }
}

TEST_F(AccountRotationTest, UsageIsCountedForTheClocksUtcDay) {
    // Just before and just after midnight UTC, through account 1.
    add_sent(7, 1, "2026-12-15 23:59:59");
    add_sent(7, 1, "2026-12-16 00:00:00", 2);
    add_sent(8, 1, "2026-12-16 08:00:00");
    sql("INSERT INTO smtp_usage_events (smtp_account_id, usage_type, created_at) VALUES"
        " (1, 'verification', '2026-12-15 23:59:59'), (1, 'test', '2026-12-16 00:00:01'),"
        " (1, 'individual', '2026-12-16 23:59:59'), (2, 'test', '2026-12-16 10:00:00');"
        "INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, smtp_account_id,"
        " recipient, status, sent_at) VALUES"
        " ('vantrell', 'invoice', '1', 'INV-1', 1, 'r@example.test', 'successful', '2026-12-15 23:59:59'),"
        " ('vantrell', 'invoice', '2', 'INV-2', 1, 'r@example.test', 'successful', '2026-12-16 00:00:00'),"
        " ('vantrell', 'invoice', '3', 'INV-3', 1, 'r@example.test', 'failed', '2026-12-16 00:00:00');"
        // Not sent (yet): never usage.
        "INSERT INTO deliveries (campaign_id, contact_id, status, smtp_account_id, sent_at) VALUES"
        " (7, 1, 'sending', 1, '2026-12-16 00:00:00')");
    struct Case {
        const char* now;
        std::int64_t campaign_today, test_today, vantrell_today;
    };
    const Case cases[] = {
        {"2026-12-15 23:59:59", 1, 1, 1},
        {"2026-12-16 00:00:00", 3, 2, 1},
        {"2026-12-16 23:59:59", 3, 2, 1},
        {"2026-12-17 00:00:00", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        clock_->now = at(c.now);
        const auto accounts = rotation();
        ASSERT_EQ(accounts.size(), 3u);
        const auto& a = accounts[0].account;
        EXPECT_EQ(a.campaign_sent_today, c.campaign_today);
        EXPECT_EQ(a.test_sent_today, c.test_today);
        EXPECT_EQ(a.vantrell_sent_today, c.vantrell_today);
        EXPECT_EQ(a.sent_today, c.campaign_today + c.test_today + c.vantrell_today);
        // This campaign's sends through the account, whatever the day.
        EXPECT_EQ(accounts[0].campaign_sent, 3);
        EXPECT_EQ(accounts[0].campaign_limit, 100);
        EXPECT_EQ(accounts[1].account.sent_today, std::string(c.now).starts_with("2026-12-16") ? 1 : 0);
    }
}

TEST_F(AccountRotationTest, UsableUnderBothLimitsUnlessTheDailyOneIsIgnored) {
    struct Case {
        std::int64_t campaign_sent, campaign_limit, sent_today, default_limit;
        bool ignore_daily, usable;
    };
    const Case cases[] = {
        {0, 100, 0, 500, false, true},  {99, 100, 499, 500, false, true},  {100, 100, 0, 500, false, false},
        {0, 0, 0, 500, false, false},   {0, 0, 0, 500, true, false},       {0, 100, 500, 500, false, false},
        {0, 100, 900, 500, true, true}, {100, 100, 900, 500, true, false}, {0, 100, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        RotationAccount r;
        r.campaign_sent = c.campaign_sent;
        r.campaign_limit = c.campaign_limit;
        r.account.sent_today = c.sent_today;
        r.account.default_limit = c.default_limit;
        EXPECT_EQ(is_usable_for_campaign(r, c.ignore_daily), c.usable)
            << c.campaign_sent << "/" << c.campaign_limit << ", today " << c.sent_today << "/" << c.default_limit
            << (c.ignore_daily ? ", daily limit ignored" : "");
    }
}

TEST_F(AccountRotationTest, AnyKindOfSendUsesUpTheDailyLimit) {
    sql("UPDATE smtp_accounts SET default_limit = 3 WHERE id = 1;"
        "INSERT INTO smtp_usage_events (smtp_account_id, usage_type, created_at) VALUES"
        " (1, 'verification', '2026-12-15 08:00:00'), (1, 'test', '2026-12-15 09:00:00'),"
        " (1, 'individual', '2026-12-15 09:30:00')");
    const auto accounts = rotation();
    EXPECT_FALSE(is_usable_for_campaign(accounts[0], false));
    EXPECT_TRUE(is_usable_for_campaign(accounts[0], true));
    EXPECT_TRUE(is_usable_for_campaign(accounts[1], false));
}

TEST_F(AccountRotationTest, UsableAccountsTakeTurns) {
    sql("DELETE FROM campaign_smtp_accounts WHERE smtp_account_id = 3");
    AccountTurns turns;
    std::vector<std::int64_t> picked;
    const auto pick = [&] {
        const auto account = turns.take_turn(rotation(), false);
        ASSERT_TRUE(account);
        picked.push_back(account->account.id);
        add_sent(7, account->account.id, "2026-12-15 10:00:00");
    };
    for (int i = 0; i < 4; ++i)
        pick();
    EXPECT_EQ(picked, (std::vector<std::int64_t>{1, 2, 1, 2}));

    // A reaches its limit for this campaign: every later delivery goes through B.
    sql("UPDATE campaign_smtp_accounts SET campaign_limit = 2 WHERE smtp_account_id = 1");
    picked.clear();
    for (int i = 0; i < 3; ++i)
        pick();
    EXPECT_EQ(picked, (std::vector<std::int64_t>{2, 2, 2}));
}

TEST_F(AccountRotationTest, TheTurnFollowsTheAccountsUsableAtEachPick) {
    AccountTurns turns;
    auto accounts = rotation();
    for (int i = 0; i < 4; ++i)
        turns.take_turn(accounts, false);
    ASSERT_EQ(turns.counter(), 4u);
    // Counter 4 over three accounts: the second by id.
    EXPECT_EQ(turns.take_turn(accounts, false)->account.id, 2);
    // Then account 1 drops out: counter 5 over the two left is position 1 again.
    accounts[0].campaign_sent = accounts[0].campaign_limit;
    EXPECT_EQ(turns.take_turn(accounts, false)->account.id, 3);

    // Nobody usable: no account, and the turn is not used up.
    for (auto& a : accounts)
        a.campaign_limit = 0;
    EXPECT_FALSE(turns.take_turn(accounts, false));
    EXPECT_EQ(turns.counter(), 6u);

    // A new run starts at the first usable account again.
    EXPECT_EQ(AccountTurns().take_turn(rotation(), false)->account.id, 1);
}

TEST_F(AccountRotationTest, ExhaustedLimitsPauseOnlyARunningCampaign) {
    sql("INSERT INTO deliveries (id, campaign_id, contact_id, status, attempt_count) VALUES (1, 7, 1, 'retrying', 2)");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"running", true}, {"paused", false}, {"cancelled", false}, {"completed", false}};
    for (const auto& [status, paused] : cases) {
        SCOPED_TRACE(status);
        sql("DELETE FROM campaign_events; UPDATE campaigns SET status = '" + status + "' WHERE id = 7");
        EXPECT_EQ(pause_for_exhausted_limits(*db_, clock(), 7), paused);
        EXPECT_EQ(value("SELECT status FROM campaigns WHERE id = 7"), paused ? "paused" : status);
        EXPECT_EQ(value("SELECT group_concat(event_type || '|' || detail) FROM campaign_events"),
                  paused ? "limit_reached|All selected SMTP account limits are exhausted. The campaign was paused."
                         : "NULL");
        // The delivery at hand was never claimed.
        EXPECT_EQ(delivery(1, "status || '|' || attempt_count"), "retrying|2");
    }
}

TEST_F(AccountRotationTest, AnUnreadableAccountIsARowFailure) {
    sql("UPDATE smtp_accounts SET from_name = x'41' WHERE id = 2");
    try {
        rotation();
        FAIL() << "no failure";
    } catch (const commands::UserError& e) {
        EXPECT_EQ(e.sentence().rfind("Unable to read an SMTP rotation account: ", 0), 0u) << e.sentence();
    }
}

} // namespace
} // namespace quill::delivery
