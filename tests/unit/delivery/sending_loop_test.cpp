/*
 * Runs the campaign sending loop against a test database, with a recording transport, a clock
 * moved by hand and sleeps that return at once, then checks the rows, events, messages and pauses
 * it leaves behind. Most tests arrange rows with SQL and call run_loop, which does one run on the
 * test's own thread; the first test and those on WaitingTask start a background task instead. The
 * recorded sleeps, draws and messages pile up within a test, so tests with several cases reset the
 * rows and the records they compare before each run. A replaced transport must also be handed to
 * the services again, or the loop keeps using the old one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/notifier.h"
#include "delivery/campaign_tasks.h"
#include "delivery/campaign_worker.h"
#include "delivery/sending_loop.h"
#include "delivery/worker_registry.h"
#include "mail/mailer.h"
#include "queue_fixture.h"
#include "recording_ports.h"
#include "recording_transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "shell/desktop/tray_status.h"

namespace quill::delivery {
namespace {

using namespace std::chrono_literals;

// The whole response a successful delivery must store, compared exactly, so a change in the
// wording of accepted replies shows up in these tests.
const std::string kAccepted =
    "SMTP relay accepted the message (Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }).";

// A recording transport that also runs the test's hook while a message is "on the wire".
class HookedTransport : public quill::testing::RecordingTransport {
  public:
    mail::SendResult send(const mail::SmtpServer& server, const mail::OutgoingEmail& email) override {
        // The hook comes before the recording, at a point where the delivery is already claimed
        // but has no outcome yet. If it throws, the message is neither recorded nor answered.
        if (during_send) during_send(sent().size());
        return RecordingTransport::send(server, email);
    }
    // Gets the number of messages sent before this one.
    std::function<void(std::size_t)> during_send;
};

mail::SendResult transient() {
    // The flag at the end marks the failure as worth retrying. It decides the path through the
    // loop: true leads to a scheduled retry while attempts remain, false to a failed delivery at
    // once.
    return {{}, mail::SendFailure{"SMTP delivery failed: 451 try later", true}};
}
mail::SendResult permanent() {
    return {{}, mail::SendFailure{"SMTP delivery failed: 550 no such user", false}};
}
mail::SendResult accepted() {
    return {mail::reply_code_text(250), std::nullopt};
}

// Campaign 7 sends to three contacts through accounts 1 and 2 (both with a stored password), without pauses
// between messages; sleeps move the test's clock and return at once.
class SendingLoop : public testing::QueueFixture {
  protected:
    void SetUp() override {
        QueueFixture::SetUp();
        // The campaign's limit of 100 per account lies beside the account's own default of 500;
        // both are far above three messages, so no limit interferes unless a test lowers one. Zero
        // delays and no address check likewise keep pauses and lookups out of tests that do not
        // ask for them.
        sql("INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, campaign_limit) VALUES (7, 1, 100),"
            " (7, 2, 100);"
            "UPDATE campaigns SET subject = 'Hello {{first_name}}', text_body = 'Dear {{first_name}},',"
            " message_format = 'plain', delay_min_seconds = 0, delay_max_seconds = 0, verify_before_send = 0 "
            "WHERE id = 7");
        const char* names[] = {"Ana", "Ben", "Cy"};
        for (int i = 1; i <= 3; ++i) {
            add_contact(i, "c" + std::to_string(i) + "@example.test");
            sql("UPDATE contacts SET first_name = '" + std::string(names[i - 1]) + "', display_name = '" +
                names[i - 1] + " Doe' WHERE id = " + std::to_string(i));
            // Contact i belongs to delivery 10 + i, so contacts 1 to 3 are deliveries 11 to 13
            // throughout these tests.
            add_delivery(10 + i, i, "pending");
        }
        secrets::store_smtp_password(1, "pw-a");
        secrets::store_smtp_password(2, "pw-b");
        state_->notifier = notifier_;

        services_.transport = transport_;
        services_.clock = clock();
        // The order matters: the period is recorded before the hook runs, so a hook can count the
        // sleep it is in, and the stop is checked after it, so a stop requested by the hook ends
        // this very sleep with false.
        services_.sleep = [this](std::chrono::milliseconds period, std::stop_token stop) {
            slept_.push_back(period);
            clock_->now += period;
            if (on_sleep_) on_sleep_();
            return !stop.stop_requested();
        };
        // Returning the upper bound makes pauses predictable: bounds of 600 and 900 seconds always
        // give 900.
        services_.draw = [this](std::int64_t low, std::int64_t high) {
            draws_.emplace_back(low, high);
            return high;
        };
        services_.verify_address = [this](const std::string& address) {
            checked_.push_back(address);
            const std::string domain = address.substr(address.rfind('@') + 1);
            records::EmailCheckResult check;
            check.email = address;
            // Domains without an entry count as valid. The lookup is guarded by contains, so
            // asking about an unknown domain does not add it to the map.
            check.status = verdicts_.contains(domain) ? verdicts_[domain] : "valid";
            check.detail = check.status == "invalid" ? "The domain does not publish an MX record." : "ok";
            return check;
        };
    }

    // One run, on the calling thread, returning when the loop ends, waits for writes or stops.
    // Calling it again plays the part of the next run, with whatever the database and the worker
    // registry still hold.
    void run_loop() { run_campaign_worker(*state_, 7, stop_.get_token(), services_); }

    std::string campaign(const std::string& column) {
        return value("SELECT " + column + " FROM campaigns WHERE id = 7");
    }
    std::vector<std::pair<std::string, std::string>> events() {
        std::vector<std::pair<std::string, std::string>> out;
        // Ids grow with each insert, so this is the order in which the events were written, which
        // need not be the order of their times.
        auto q = db_->prepare("SELECT event_type, detail FROM campaign_events WHERE campaign_id = 7 ORDER BY id");
        while (q.step())
            out.emplace_back(q.column<std::string>(0), q.column<std::string>(1));
        return out;
    }
    std::vector<std::string> event_types() {
        std::vector<std::string> out;
        for (const auto& [type, detail] : events())
            out.push_back(type);
        return out;
    }
    // Triggers that refuse, as a full disk does, the writes of the loop: those of deliveries that match
    // `delivery_writes` (results only: "NEW.status <> 'sending'"), the pause of the campaign (its cancel by the user
    // still goes through) and every history entry.
    void refuse_writes(const std::string& delivery_writes) {
        // ABORT undoes the refused statement and reports the given text, which then turns up as
        // the end of the cause the loop keeps.
        const std::string raise = " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
        // The condition chooses how far a delivery gets. With "1" not even the claim can be
        // written, so nothing is sent. With "NEW.status <> 'sending'" the claim passes and the
        // message goes out, but its outcome is refused.
        sql("CREATE TRIGGER full_deliveries BEFORE UPDATE ON deliveries WHEN " + delivery_writes + raise +
            "CREATE TRIGGER full_campaigns BEFORE UPDATE ON campaigns WHEN NEW.status <> 'cancelled'" + raise +
            "CREATE TRIGGER full_events BEFORE INSERT ON campaign_events" + raise);
    }
    // Pairs with one refuse_writes call: the triggers must be gone before the next call creates
    // them under the same names.
    void allow_writes() { sql("DROP TRIGGER full_deliveries; DROP TRIGGER full_campaigns; DROP TRIGGER full_events"); }
    std::chrono::milliseconds total_sleep() const {
        std::chrono::milliseconds total{0};
        for (const auto s : slept_)
            total += s;
        return total;
    }

    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    std::shared_ptr<HookedTransport> transport_ = std::make_shared<HookedTransport>();
    std::shared_ptr<quill::testing::RecordingNotifier> notifier_ =
        std::make_shared<quill::testing::RecordingNotifier>();
    SendingServices services_;
    std::stop_source stop_;
    std::vector<std::chrono::milliseconds> slept_;
    std::function<void()> on_sleep_;
    std::vector<std::pair<std::int64_t, std::int64_t>> draws_;
    // By domain.
    std::map<std::string, std::string> verdicts_;
    std::vector<std::string> checked_;
};

TEST_F(SendingLoop, AStartedTaskSendsEveryDeliveryInTurnAndCompletesTheCampaign) {
    auto tray = std::make_shared<quill::testing::RecordingTrayStatus>();
    state_->tray = tray;
    // The registry tells which campaigns have a worker, the task object runs them with the
    // services of this fixture; both must be in place before the start below.
    state_->running_campaigns = std::make_shared<WorkerRegistry>();
    state_->campaign_tasks = std::make_shared<CampaignTasks>(campaign_sending_body(services_));
    start_campaign_worker(*state_, 7);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The campaign leaves the registry and the tray hears of it as two separate steps, so the test
    // waits for both before it looks at the counts. The deadline uses the real clock, as the fake
    // one stands still here.
    while ((state_->running_campaigns->size() > 0 || tray->counts().size() < 2) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // Stopped before the results are read, so the background task no longer touches what the test
    // looks at.
    state_->campaign_tasks->stop();
    EXPECT_EQ(tray->counts(), (std::vector<std::int64_t>{1, 0}));

    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 3u);
    // The accounts take turns, so the third message is back at the first account, and each sender
    // must come with its own password.
    const char* senders[] = {"a@a.test", "b@b.test", "a@a.test"};
    const char* passwords[] = {"pw-a", "pw-b", "pw-a"};
    const char* names[] = {"Ana", "Ben", "Cy"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto id = 11 + i;
        EXPECT_EQ(sent[i].server.from_email, senders[i]);
        EXPECT_EQ(sent[i].server.password, passwords[i]);
        EXPECT_EQ(sent[i].email.to_email, "c" + std::to_string(i + 1) + "@example.test");
        EXPECT_EQ(sent[i].email.recipient_name, std::string(names[i]) + " Doe");
        EXPECT_EQ(sent[i].email.subject, std::string("Hello ") + names[i]);
        EXPECT_EQ(sent[i].email.message_id, delivery(id, "outbound_message_id"));
        EXPECT_EQ(delivery(id, "status"), "successful");
        EXPECT_EQ(delivery(id, "smtp_account_id"), i == 1 ? "2" : "1");
        EXPECT_EQ(delivery(id, "attempt_count"), "1");
        EXPECT_EQ(delivery(id, "provider_response"), kAccepted);
        // With zero delays nothing sleeps, so the clock never moves and all three messages carry
        // the starting time.
        EXPECT_EQ(delivery(id, "sent_at"), "2026-12-15 10:00:00");
    }
    EXPECT_EQ(campaign("status"), "completed");
    EXPECT_EQ(campaign("completed_at"), "2026-12-15 10:00:00");
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"completed", "All queued recipients were processed."}}));
    ASSERT_EQ(notifier_->notices().size(), 1u);
    EXPECT_EQ(notifier_->notices()[0].body, "\"Winter\" finished. Successful: 3 - Failed: 0 - Suppressed: 0.");
    EXPECT_TRUE(slept_.empty());
}

TEST_F(SendingLoop, AnEmptyQueueCompletesAtOnceOrSchedulesTheNextRun) {
    // With no delivery left there is nothing to send, yet the run still has to finish the campaign
    // properly, with its event and its notice.
    sql("DELETE FROM deliveries");
    run_loop();
    EXPECT_EQ(campaign("status"), "completed");
    EXPECT_EQ(campaign("scheduled_at"), "NULL");
    EXPECT_EQ(event_types(), std::vector<std::string>{"completed"});

    // The same empty queue with a repeat interval: the campaign is rescheduled instead of
    // completed. The interval counts from the completion, so 86400 seconds after 23:30 is 23:30 on
    // the next day.
    sql("DELETE FROM campaign_events; UPDATE campaigns SET status = 'running', repeat_after_seconds = 86400");
    clock_->now = testing::at("2026-12-15 23:30:00");
    run_loop();
    EXPECT_EQ(campaign("status"), "scheduled");
    EXPECT_EQ(campaign("completed_at"), "2026-12-15 23:30:00");
    EXPECT_EQ(campaign("scheduled_at"), "2026-12-16 23:30:00");
    EXPECT_EQ(events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"repeat_scheduled", "All queued recipients were processed. The next campaign run was scheduled."}}));
    // The notifier is not reset between the two runs, so the notice of the second one is at index
    // 1.
    ASSERT_EQ(notifier_->notices().size(), 2u);
    EXPECT_EQ(notifier_->notices()[1].body,
              "\"Winter\" finished. Successful: 0 - Failed: 0 - Suppressed: 0. The next run is scheduled.");
}

TEST_F(SendingLoop, SendOutcomesRetriesAndExhaustion) {
    struct Case {
        const char* name;
        std::int64_t max_retry_attempts;
        std::int64_t earlier_attempts;
        std::vector<mail::SendResult> outcomes; // answered in order; a success once they run out
        std::string status;
        std::string category;
        std::string response;
        std::vector<std::int64_t> retry_delays;
    };
    const std::string kTransient = "SMTP delivery failed: 451 try later";
    // The delay starts at 5 seconds and doubles with each attempt made: 5, 10, 20. The last case
    // starts with six earlier attempts, so its first failure is attempt seven, where doubling
    // would give 5 * 64 = 320 seconds and 300 is expected. With three retries allowed, the fourth
    // transient failure ends the delivery.
    const Case cases[] = {
        {"4xx then success", 3, 0, {transient()}, "successful", "", kAccepted, {5}},
        {"4xx until exhausted",
         3,
         0,
         {transient(), transient(), transient(), transient()},
         "failed",
         "retry_exhausted",
         kTransient,
         {5, 10, 20}},
        {"no retries allowed", 0, 0, {transient()}, "failed", "retry_exhausted", kTransient, {}},
        {"5xx", 3, 0, {permanent()}, "failed", "permanent_smtp", "SMTP delivery failed: 550 no such user", {}},
        {"many earlier attempts", 10, 6, {transient()}, "successful", "", kAccepted, {300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from one fresh delivery and an empty history. The retry limit comes
        // from the settings row, which the run is expected to read anew.
        sql("DELETE FROM deliveries; DELETE FROM campaign_events; UPDATE campaigns SET status = 'running';"
            "UPDATE settings SET max_retry_attempts = " +
            std::to_string(c.max_retry_attempts));
        add_delivery(11, 1, "pending");
        sql("UPDATE deliveries SET attempt_count = " + std::to_string(c.earlier_attempts));
        // A new transport starts with no recorded messages and no queued answers from the case
        // before.
        transport_ = std::make_shared<HookedTransport>();
        services_.transport = transport_;
        for (const auto& outcome : c.outcomes)
            transport_->answer_next(outcome);
        slept_.clear();

        run_loop();
        const auto sent = transport_->sent();
        // A try happens for each scripted outcome, plus the success after them, but no more than
        // one beyond the scheduled retries. Four transient failures with three delays give min(5,
        // 4) = 4 tries; a permanent failure gives min(2, 1) = 1.
        const std::size_t tries = std::min(c.outcomes.size() + 1, c.retry_delays.size() + 1);
        ASSERT_EQ(sent.size(), tries);
        // A retried delivery goes out again under its first Message-ID.
        for (const auto& s : sent)
            EXPECT_EQ(s.email.message_id, sent.front().email.message_id);
        EXPECT_EQ(delivery(11, "status"), c.status);
        EXPECT_EQ(delivery(11, "error_category"), c.category);
        EXPECT_EQ(delivery(11, "provider_response"), c.response);
        // Attempts from before this run stay in the count: six earlier ones and two tries make
        // eight.
        EXPECT_EQ(delivery(11, "attempt_count"), std::to_string(c.earlier_attempts + static_cast<std::int64_t>(tries)));
        std::vector<std::string> expected_events(c.retry_delays.size(), "retry_scheduled");
        expected_events.push_back("completed");
        EXPECT_EQ(event_types(), expected_events);
        std::int64_t waited = 0;
        for (std::size_t i = 0; i < c.retry_delays.size(); ++i) {
            EXPECT_EQ(events()[i].second, "c1@example.test will retry in " + std::to_string(c.retry_delays[i]) +
                                              " seconds after a transient SMTP failure.");
            waited += c.retry_delays[i];
        }
        // The retries were waited for, in slices of at most a second, and not much longer than their delays.
        for (const auto s : slept_)
            EXPECT_LE(s, 1000ms);
        EXPECT_GE(total_sleep(), std::chrono::seconds(waited));
        // Waiting in slices can overshoot the due time, so the test grants two seconds per retry:
        // for delays of 5, 10 and 20 the total must lie between 35 and 41 seconds.
        EXPECT_LE(total_sleep(), std::chrono::seconds(waited + 2 * static_cast<std::int64_t>(c.retry_delays.size())));
        EXPECT_EQ(campaign("status"), "completed");
    }
}

TEST_F(SendingLoop, DeliveriesSettledWithoutSendingCostNoPause) {
    // A fixed delay of 30 seconds would show in the total sleep if a skipped delivery were
    // followed by a pause. The suppressed address is stored in other letter case than the
    // contact's, so the match has to ignore case.
    sql("DELETE FROM deliveries; UPDATE campaigns SET verify_before_send = 1, delay_min_seconds = 30,"
        " delay_max_seconds = 30;"
        "INSERT INTO contacts (id, email, consent_source) VALUES (4, 'c4@risky.test', 'import');"
        "INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 4);"
        "UPDATE contacts SET email = 'c2@nomx.test' WHERE id = 2;"
        "INSERT INTO suppressions (email, scope, reason) VALUES ('C1@Example.TEST', 'global', 'bounce')");
    for (int i = 1; i <= 4; ++i)
        add_delivery(10 + i, i, "pending");
    verdicts_["nomx.test"] = "invalid";
    verdicts_["risky.test"] = "risky";
    secrets::delete_smtp_password(1); // delivery 13 takes the first turn, account 1

    run_loop();
    struct Expected {
        std::int64_t id;
        const char* status;
        const char* category;
        std::string response;
        const char* attempts;
    };
    // The attempt count tells how far each delivery got: suppression and the address check settle
    // it before it is claimed, so it stays 0, while the missing password is found after the claim
    // and costs one attempt. A "risky" verdict does not stop a message; only the "invalid" one
    // fails here.
    const Expected expected[] = {
        {11, "suppressed", "suppression", "Skipped by suppression list", "0"},
        {12, "failed", "verification", "The domain does not publish an MX record.", "0"},
        {13, "failed", "credential", "The SMTP password has not been configured.", "1"},
        {14, "successful", "", kAccepted, "1"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(delivery(e.id, "status"), e.status);
        EXPECT_EQ(delivery(e.id, "error_category"), e.category);
        EXPECT_EQ(delivery(e.id, "provider_response"), e.response);
        EXPECT_EQ(delivery(e.id, "attempt_count"), e.attempts);
    }
    ASSERT_EQ(transport_->sent().size(), 1u);
    EXPECT_EQ(transport_->sent()[0].email.to_email, "c4@risky.test");
    // The one message sent was the last delivery, so no pause follows it either.
    EXPECT_EQ(total_sleep(), 0s);
    EXPECT_EQ(campaign("status"), "completed");
}

// The pause only spaces sends: after the last one the campaign completes at once, so its completion (and a
// repeat's next run) follows the last send, not a pause after it.
TEST_F(SendingLoop, NoPauseFollowsTheLastDelivery) {
    sql("UPDATE campaigns SET delay_min_seconds = 600, delay_max_seconds = 900, repeat_after_seconds = 86400");
    run_loop();
    EXPECT_EQ(transport_->sent().size(), 3u);
    // The draws give the upper bound, so two pauses of 900 seconds make the 1800 below, and the
    // third message leaves at 10:30. A third draw would mean a pause after the last message,
    // moving the completion and the repeat by 15 minutes.
    EXPECT_EQ(draws_.size(), 2u) << "a pause after the first and the second message only";
    EXPECT_EQ(total_sleep(), 1800s);
    EXPECT_EQ(delivery(13, "sent_at"), "2026-12-15 10:30:00");
    EXPECT_EQ(campaign("status"), "scheduled");
    EXPECT_EQ(campaign("completed_at"), "2026-12-15 10:30:00");
    EXPECT_EQ(campaign("scheduled_at"), "2026-12-16 10:30:00");
}

TEST_F(SendingLoop, ADomainsVerdictServesTheRunForTenMinutes) {
    // Five minutes between messages: the second recipient reuses the first one's answer, the third is asked again.
    sql("UPDATE campaigns SET verify_before_send = 1, delay_min_seconds = 300, delay_max_seconds = 300");
    run_loop();
    // The first address is checked at 10:00 and the second message, at 10:05, reuses that verdict.
    // The third is due at 10:10, when the verdict is exactly ten minutes old and no longer counts,
    // so that address is checked itself.
    EXPECT_EQ(checked_, (std::vector<std::string>{"c1@example.test", "c3@example.test"}));
    EXPECT_EQ(campaign("status"), "completed");
    EXPECT_EQ(transport_->sent().size(), 3u);
}

TEST_F(SendingLoop, AccountsRotateUnderTheirDailyLimitsThenTheCampaignPauses) {
    // The limits allow 1 + 2 = 3 messages for four deliveries. After one message from each
    // account, the third would be the first account's turn, but its limit is used up, so the
    // second account sends again; the fourth delivery finds no account left.
    sql("UPDATE smtp_accounts SET default_limit = 1 WHERE id = 1; UPDATE smtp_accounts SET default_limit = 2"
        " WHERE id = 2;"
        "INSERT INTO contacts (id, email, consent_source) VALUES (4, 'c4@example.test', 'import');"
        "INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 4)");
    add_delivery(14, 4, "pending");
    run_loop();
    std::vector<std::string> senders;
    for (const auto& s : transport_->sent())
        senders.push_back(s.server.from_email);
    EXPECT_EQ(senders, (std::vector<std::string>{"a@a.test", "b@b.test", "b@b.test"}));
    EXPECT_EQ(campaign("status"), "paused");
    EXPECT_EQ(events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"limit_reached", "All selected SMTP account limits are exhausted. The campaign was paused."}}));
    // The delivery at hand was not claimed.
    EXPECT_EQ(delivery(14, "status || ' ' || attempt_count || ' ' || smtp_account_id"), "pending 0 1");
    EXPECT_TRUE(notifier_->notices().empty());
}

TEST_F(SendingLoop, APauseOrCancelDuringASendIsSeenBeforeTheNextDelivery) {
    struct Case {
        const char* change;
        mail::SendResult outcome;
        const char* first_status;
        const char* campaign_status;
    };
    // A pause does not discard the result of the message under way: it is still recorded as
    // successful. After a cancel, the delivery row itself is already cancelled, and the late
    // failure must not overwrite it.
    const Case cases[] = {
        {"UPDATE campaigns SET status = 'paused'", accepted(), "successful", "paused"},
        {"UPDATE campaigns SET status = 'cancelled'; UPDATE deliveries SET status = 'cancelled'", permanent(),
         "cancelled", "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Deliveries 12 and 13 are reset as well, so each case has more to send and a loop that
        // missed the change would send it.
        sql("UPDATE campaigns SET status = 'running'; UPDATE deliveries SET status = 'pending', attempt_count = 0");
        transport_ = std::make_shared<HookedTransport>();
        services_.transport = transport_;
        transport_->answer_next(c.outcome);
        // The change lands between the claim and the outcome, as if the user had acted in the
        // middle of a send. The loop has to read the campaign's status again afterwards to notice
        // it.
        transport_->during_send = [&](std::size_t) { sql(c.change); };
        run_loop();
        EXPECT_EQ(transport_->sent().size(), 1u);
        EXPECT_EQ(delivery(11, "status"), c.first_status);
        EXPECT_EQ(campaign("status"), c.campaign_status);
        EXPECT_TRUE(events().empty());
        EXPECT_TRUE(notifier_->notices().empty());
    }
}

TEST_F(SendingLoop, ALongPauseEndsWithinASliceOfAPauseCancelOrExit) {
    sql("UPDATE campaigns SET delay_min_seconds = 600, delay_max_seconds = 900");
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* campaign_status;
    };
    // An exit leaves the campaign running, unlike a pause or a cancel: the stop ends the worker,
    // and the stored status still says that the campaign is to be sent.
    const Case cases[] = {
        {"pause", [&] { sql("UPDATE campaigns SET status = 'paused'"); }, "paused"},
        {"cancel", [&] { sql("UPDATE campaigns SET status = 'cancelled'"); }, "cancelled"},
        {"exit", [&] { stop_.request_stop(); }, "running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("UPDATE campaigns SET status = 'running'; UPDATE deliveries SET status = 'pending'");
        // A requested stop cannot be taken back, so a fresh source is needed for each case;
        // run_loop takes its token from the current one.
        stop_ = std::stop_source();
        transport_ = std::make_shared<HookedTransport>();
        services_.transport = transport_;
        slept_.clear();
        draws_.clear();
        on_sleep_ = [&] {
            // Acts during the third sleep. This depends on the cleared record above, since it
            // counts the sleeps of the current case.
            if (slept_.size() == 3) c.act();
        };
        run_loop();
        EXPECT_EQ(draws_, (std::vector<std::pair<std::int64_t, std::int64_t>>{{600, 900}}));
        // The pause was drawn as 900 seconds but ends after three slices of one second, so the
        // change is noticed at the end of the slice in which it came.
        EXPECT_EQ(slept_, (std::vector<std::chrono::milliseconds>{1s, 1s, 1s}));
        EXPECT_EQ(transport_->sent().size(), 1u);
        EXPECT_EQ(delivery(12, "status"), "pending");
        EXPECT_EQ(campaign("status"), c.campaign_status);
        EXPECT_TRUE(events().empty());
    }
    // The hook refers to the loop's variable, which is gone after the loop, so it must not stay
    // installed.
    on_sleep_ = nullptr;
    EXPECT_TRUE(notifier_->notices().empty());
}

TEST_F(SendingLoop, AnErrorEndsTheRunAndPausesTheCampaignWithItsText) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string detail;
    };
    // The cases build on each other: the throwing hook of the first is still installed in the
    // second, but the missing settings end that run before a message is sent, so the error text is
    // the one about the content.
    const Case cases[] = {
        {"the send job failed",
         [&] { transport_->during_send = [](std::size_t) { throw std::runtime_error("worker panicked"); }; },
         "The SMTP worker stopped unexpectedly: worker panicked"},
        {"the settings cannot be read", [&] { sql("DELETE FROM settings"); },
         "Unable to read campaign content: Query returned no rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        run_loop();
        EXPECT_EQ(campaign("status"), "paused");
        ASSERT_FALSE(events().empty());
        // The history is not cleared between the cases, so the newest event is the one that
        // belongs to this run.
        EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"worker_error", c.detail}));
        EXPECT_TRUE(notifier_->notices().empty());
        // Nothing left 'sending', where no later run would take it up: the first delivery waits for the next run.
        EXPECT_EQ(delivery(11, "status"), "pending");
        sql("UPDATE campaigns SET status = 'running'");
    }
}

TEST(PauseAfterMessage, DrawsFromTheBoundsOrTakesTheLowerOne) {
    struct Case {
        std::int64_t min, max;
        std::optional<std::pair<std::int64_t, std::int64_t>> drawn; // none: no draw
        std::int64_t pause;
    };
    // A negative lower bound is raised to 0 first. A draw happens only if the upper bound is then
    // above the lower one; otherwise the lower one is the pause. So -5 and 10 draw from 0 to 10,
    // 90 and 30 give 90 without a draw, and -5 and -1 give 0.
    const Case cases[] = {
        {30, 90, std::pair<std::int64_t, std::int64_t>{30, 90}, 57},
        {90, 30, std::nullopt, 90},
        {-5, 10, std::pair<std::int64_t, std::int64_t>{0, 10}, 10},
        {0, 0, std::nullopt, 0},
        {-5, -1, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        std::optional<std::pair<std::int64_t, std::int64_t>> drawn;
        const auto pause = pause_after_message_seconds(c.min, c.max, [&](std::int64_t low, std::int64_t high) {
            drawn.emplace(low, high);
            // A fixed 57 pressed into the bounds shows that the drawn value is used: 57 between 30
            // and 90, but 10 when the upper bound is 10.
            return std::clamp<std::int64_t>(57, low, high);
        });
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(pause, c.pause);
    }
    // The program's draw covers both ends and nothing outside them.
    const auto draw = default_sending_services().draw;
    std::set<std::int64_t> seen;
    // Three possible values in 400 draws: with an even draw, the chance that one of them never
    // comes up is negligible, so the exact comparison does not fail at random.
    for (int i = 0; i < 400; ++i)
        seen.insert(pause_after_message_seconds(30, 32, draw));
    EXPECT_EQ(seen, (std::set<std::int64_t>{30, 31, 32}));
}

} // namespace
} // namespace quill::delivery

namespace quill::delivery {
namespace {

// A database that reads but refuses every write the loop makes, as on a full disk: the campaign can be neither
// sent nor paused, so it waits with its cause in memory and goes on once writes succeed again.
TEST_F(SendingLoop, ACampaignThatCannotRecordItsProgressWaitsWithItsCauseAndSaysWhenItGoesOn) {
    // The registry holds the wait between runs, so both runs and the later recovery must share
    // this one.
    state_->running_campaigns = std::make_shared<WorkerRegistry>();
    const char* refused[] = {"UPDATE ON deliveries", "UPDATE ON campaigns", "INSERT ON campaign_events"};
    // These triggers have no condition, so even the claim of a delivery is refused and no message
    // can leave.
    for (int i = 0; i < 3; ++i)
        sql("CREATE TRIGGER full_" + std::to_string(i) + " BEFORE " + refused[i] +
            " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");

    run_loop();
    // The next run first tries to say that sending goes on, which fails as well: the wait keeps its start and the
    // cause that stopped sending.
    clock_->now += 5min;
    run_loop();
    EXPECT_TRUE(transport_->sent().empty());
    EXPECT_EQ(campaign("status"), "running");
    EXPECT_TRUE(events().empty());
    // Taken before the recovery, because that run removes the wait from the registry and the
    // expected text of the resuming event is built from it.
    const auto wait = state_->running_campaigns->wait_of(7);
    ASSERT_TRUE(wait);
    // The second run was at 10:05, yet the wait still starts at 10:00 and names the delivery
    // update, not the history entry that failed later.
    EXPECT_EQ(wait->since, "2026-12-15 10:00:00");
    EXPECT_EQ(wait->cause, "Unable to update the delivery result: database or disk is full");
    EXPECT_EQ(sending_wait_event(*wait).event_type, "sending_waits");

    for (int i = 0; i < 3; ++i)
        sql("DROP TRIGGER full_" + std::to_string(i));
    run_loop();
    EXPECT_EQ(transport_->sent().size(), 3u);
    EXPECT_EQ(campaign("status"), "completed");
    EXPECT_FALSE(state_->running_campaigns->wait_of(7));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().front().first, "sending_resumed");
    EXPECT_EQ(events().front().second, sending_resumed_detail(*wait));
}

// The message of the first delivery has gone out, or failed, when its outcome cannot be written: the outcome waits
// with the campaign (which is not paused, since a pause would leave the delivery 'sending' for good) and is written
// before anything else once it can be, with the moment it happened.
TEST_F(SendingLoop, AnOutcomeThatCannotBeWrittenWaitsWithTheCampaignAndIsWrittenFirstWhenTheWaitEnds) {
    struct Case {
        const char* name;
        std::optional<mail::SendResult> outcome; // none: accepted
        std::string status, category;
        std::size_t messages; // in all, the retry's second attempt included
        std::string cause;
    };
    const std::string update = "Unable to update the delivery result: database or disk is full";
    // The number of messages follows from the outcome: three deliveries with one message each, and
    // a fourth message for the one that is retried. The cause differs too, since a retry is
    // written by another step than a final result.
    const Case cases[] = {
        {"accepted", std::nullopt, "successful", "", 3, update},
        {"refused", permanent(), "failed", "permanent_smtp", 3, update},
        {"to be retried", transient(), "retrying", "transient_smtp", 4,
         "Unable to schedule the delivery retry: database or disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM campaign_events; UPDATE deliveries SET status = 'pending', attempt_count = 0, sent_at = "
            "NULL, provider_response = '', error_category = ''; UPDATE campaigns SET status = 'running'");
        clock_->now = testing::at("2026-12-15 10:00:00");
        // A new registry for each case, so no wait or held outcome carries over from the one
        // before.
        state_->running_campaigns = std::make_shared<WorkerRegistry>();
        transport_ = std::make_shared<HookedTransport>();
        services_.transport = transport_;
        if (c.outcome) transport_->answer_next(*c.outcome);
        // Claims still pass, so the first message really goes out and the trouble starts when its
        // result is to be stored.
        refuse_writes("NEW.status <> 'sending'");

        run_loop();
        clock_->now += 5min;
        run_loop(); // the outcome still cannot be written: nothing else is sent, and the campaign still runs
        // Sending on would leave more messages without a stored result, and claiming the first
        // delivery again would send it twice; the held outcome therefore blocks the campaign until
        // it is written.
        EXPECT_EQ(transport_->sent().size(), 1u);
        EXPECT_EQ(campaign("status"), "running");
        EXPECT_EQ(delivery(11, "status"), "sending");
        EXPECT_TRUE(state_->running_campaigns->holds_outcome(7));
        const auto wait = state_->running_campaigns->wait_of(7);
        ASSERT_TRUE(wait);
        EXPECT_EQ(wait->cause, c.cause);

        allow_writes();
        run_loop();
        EXPECT_FALSE(state_->running_campaigns->wait_of(7));
        EXPECT_EQ(transport_->sent().size(), c.messages);
        EXPECT_EQ(campaign("status"), "completed");
        // The first thing written once the wait ends is the outcome, as it was when it happened.
        const auto types = event_types();
        ASSERT_GE(types.size(), 2u);
        if (c.status == "retrying") {
            // Storing a retry also writes an event, so that one precedes the note that sending
            // goes on. A final result writes no event of its own, and the resuming note is then
            // the first.
            EXPECT_EQ(types[0], "retry_scheduled");
            // The clock stands at 10:05 when this is written; the earlier time shows that the
            // outcome kept the moment of the failure.
            EXPECT_EQ(value("SELECT created_at FROM campaign_events ORDER BY id LIMIT 1"), "2026-12-15 10:00:00");
            EXPECT_EQ(types[1], "sending_resumed");
            EXPECT_EQ(delivery(11, "status || ' ' || attempt_count"), "successful 2");
        } else {
            EXPECT_EQ(types.front(), "sending_resumed");
            EXPECT_EQ(delivery(11, "status || '|' || error_category || '|' || attempt_count"),
                      c.status + "|" + c.category + "|1");
        }
        if (c.status == "successful") {
            // Likewise the time of sending, not the time five minutes later at which it could be
            // stored.
            EXPECT_EQ(delivery(11, "sent_at"), "2026-12-15 10:00:00");
        }
        EXPECT_EQ(value("SELECT COUNT(*) FROM deliveries WHERE status = 'sending'"), "0");
    }
}

// A run completes only once every claimed delivery is settled: one found still 'sending' (its outcome was lost)
// goes back to the queue and is sent, as after a restart.
TEST_F(SendingLoop, AClaimLeftSendingIsSentAgainBeforeTheCampaignCompletes) {
    // A claim with one attempt but no held outcome, as a run that broke off would leave it. The
    // loop cannot know whether that message went out, so it sends it again, which makes two
    // attempts.
    sql("UPDATE deliveries SET status = 'sending', attempt_count = 1 WHERE id = 12");
    run_loop();
    EXPECT_EQ(transport_->sent().size(), 3u);
    EXPECT_EQ(delivery(12, "status || ' ' || attempt_count"), "successful 2");
    EXPECT_EQ(campaign("status"), "completed");
}

// Sending tasks as the program runs them, each sleep a short real one so that the test can act between runs.
class WaitingTask : public SendingLoop {
  protected:
    void SetUp() override {
        SendingLoop::SetUp();
        // The requested period is ignored and the fake clock stays put; only the number of sleeps
        // counts. The replacement has to be made before the services are handed to the task body
        // below.
        services_.sleep = [this](std::chrono::milliseconds, std::stop_token stop) {
            ++sleeps_;
            std::this_thread::sleep_for(1ms);
            return !stop.stop_requested();
        };
        state_->running_campaigns = std::make_shared<WorkerRegistry>();
        state_->campaign_tasks = std::make_shared<CampaignTasks>(campaign_sending_body(services_));
    }
    void TearDown() override {
        // The task uses functions that refer to this fixture, so it has to be stopped before the
        // rest is taken down.
        state_->campaign_tasks->stop();
        SendingLoop::TearDown();
    }
    template <typename Check> void wait_for(Check check) {
        // Polls on the real clock, and tests the condition once more at the end. A failed
        // assertion leaves this helper but not the test that called it, so the later checks still
        // run.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!check() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(check());
    }
    bool idle() const { return state_->running_campaigns->size() == 0; }

    // Counted on the task's thread and read on the test's, hence atomic.
    std::atomic<int> sleeps_{0};
};

// A task whose campaign stops running while it waits ends, and its wait with it: a later start of the campaign has
// no wait to end and says nothing of one.
TEST_F(WaitingTask, ATaskThatEndsWhileWaitingDropsItsWait) {
    // Not even a claim can be written, so this wait holds a cause but no outcome, and nothing
    // obliges the task to outlive the campaign's run.
    refuse_writes("1");
    start_campaign_worker(*state_, 7);
    wait_for([&] { return state_->running_campaigns->wait_of(7).has_value(); });
    // The trigger on campaigns lets this one status through, so the user can still cancel while
    // the other writes fail.
    sql("UPDATE campaigns SET status = 'cancelled'");
    wait_for([&] { return idle(); });
    EXPECT_FALSE(state_->running_campaigns->wait_of(7));

    // Comes before the campaign is set running again, as the trigger would refuse that update.
    allow_writes();
    sql("UPDATE campaigns SET status = 'running'");
    start_campaign_worker(*state_, 7);
    wait_for([&] { return idle(); });
    EXPECT_EQ(campaign("status"), "completed");
    // A wait left behind by the first task would put a resuming event in front of this one.
    EXPECT_EQ(event_types(), std::vector<std::string>{"completed"});
    EXPECT_EQ(transport_->sent().size(), 3u);
}

// A task whose wait holds an outcome does not end with its campaign's run: the user cancels meanwhile, and the
// outcome is still written once it can be, before the task ends.
TEST_F(WaitingTask, ATaskHoldingAnOutcomeEndsOnlyOnceItIsWritten) {
    refuse_writes("NEW.status <> 'sending'");
    start_campaign_worker(*state_, 7);
    // From here on the message has gone out, and its result exists only in memory.
    wait_for([&] { return state_->running_campaigns->holds_outcome(7); });
    sql("UPDATE campaigns SET status = 'cancelled'");
    // The task goes on waiting, runs after its campaign stopped running, with the outcome still held.
    const int sleeps = sleeps_.load();
    // Three more sleeps after the cancel show that the task keeps trying rather than being caught
    // just before its end.
    wait_for([&] { return sleeps_.load() >= sleeps + 3; });
    EXPECT_TRUE(state_->running_campaigns->holds_outcome(7));
    EXPECT_FALSE(idle());

    allow_writes();
    wait_for([&] { return idle(); });
    // Writing the held result does not restart the campaign: the other two deliveries stay unsent.
    EXPECT_EQ(transport_->sent().size(), 1u);
    // The cancel here changed the campaign but not the delivery row, which was still 'sending', so
    // the held result can be stored in it while the campaign stays cancelled.
    EXPECT_EQ(delivery(11, "status"), "successful");
    EXPECT_EQ(campaign("status"), "cancelled");
}

} // namespace
} // namespace quill::delivery
