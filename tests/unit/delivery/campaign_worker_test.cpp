/*
 * Checks the life of a campaign's sending task, from its start through registry, count and tray to
 * its end. Starting a campaign registers its id, raises the count of sending campaigns, tells the
 * tray and runs a task body; the ending task undoes these steps, and the tray hears last. The
 * fixture swaps the sending loop for small bodies, often held at a gate, so a test decides when a
 * task ends. The last tests cover what copies of the application state share and how the launch
 * time is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/errors.h"
#include "database_command_test.h"
#include "delivery/campaign_tasks.h"
#include "delivery/campaign_worker.h"
#include "delivery/worker_registry.h"
#include "recording_ports.h"
#include "shell/desktop/tray_status.h"

namespace quill::delivery {
namespace {

using quill::testing::RecordingTrayStatus;

// A sending loop that stays in its run until the test lets the campaign go (or the program stops).
class Gate {
  public:
    void open(std::int64_t id) {
        std::lock_guard lock(mutex_);
        // An opened id stays in the list, so a later run of the same campaign passes the gate
        // without waiting.
        opened_.push_back(id);
        // Tasks for different campaigns wait on one condition, so all of them are woken and each
        // checks for its own id.
        changed_.notify_all();
    }
    void wait(std::int64_t id, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        // Returns when the id has been opened or when a stop is requested. Without the token,
        // stopping the runner would wait forever on a gate that nobody opens.
        changed_.wait(lock, stop, [&] { return std::ranges::count(opened_, id) > 0; });
    }

  private:
    std::mutex mutex_;
    // The plain condition_variable has no wait that takes a stop token, hence the _any type.
    std::condition_variable_any changed_;
    std::vector<std::int64_t> opened_;
};

class CampaignWorker : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'All');"
            "INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (7, 'A', 's', 1, 'running'),"
            " (8, 'B', 's', 1, 'running')");
        state_->running_campaigns = std::make_shared<WorkerRegistry>();
        state_->tray = tray_;
    }
    void TearDown() override {
        // A test may end without having chosen a body, so the runner can still be null. Stopping
        // it joins the tasks, which use the gate and counters of this fixture.
        if (state_->campaign_tasks) state_->campaign_tasks->stop();
    }

    // Replaces the whole runner, so it is called before the first start.
    void use_body(CampaignTaskBody body) { state_->campaign_tasks = std::make_shared<CampaignTasks>(std::move(body)); }
    void use_gated_body() {
        // Like the real loop, a run that finishes leaves its campaign no longer running.
        use_body([this](const core::AppState&, std::int64_t id, std::stop_token stop) {
            ++runs_;
            gate_.wait(id, stop);
            // If the campaign stayed 'running', the ending task would take it for a new start and
            // run the body again.
            sql("UPDATE campaigns SET status = 'completed' WHERE id = " + std::to_string(id));
        });
    }
    std::int64_t count() const { return state_->sending_campaign_count->load(); }
    // Waits (with a generous bound) until every task has left the registry and lowered the count.
    void wait_until_idle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The tray hears last, after the registry and the count.
        const auto idle = [&] {
            // Taken once per check, so the empty test and back() look at the same list while tasks
            // may still add to it.
            const auto shown = tray_->counts();
            return state_->running_campaigns->size() == 0 && count() == 0 &&
                   (!state_->tray || (!shown.empty() && shown.back() == 0));
        };
        while (!idle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A fatal assertion in a helper leaves only the helper; the calling test carries on with
        // its own checks.
        ASSERT_EQ(state_->running_campaigns->size(), 0u);
        ASSERT_EQ(count(), 0);
    }

    std::shared_ptr<RecordingTrayStatus> tray_ = std::make_shared<RecordingTrayStatus>();
    Gate gate_;
    // Atomic because the task threads raise it while the test thread reads it.
    std::atomic<int> runs_{0};
};

TEST_F(CampaignWorker, ManyConcurrentStartsOfOneCampaignGiveOneTask) {
    use_gated_body();
    constexpr int kStarters = 16;
    std::latch ready(kStarters);
    std::vector<std::jthread> starters;
    for (int i = 0; i < kStarters; ++i)
        starters.emplace_back([&] {
            // The latch lets go once all 16 threads have arrived, so the starts fall as close
            // together as possible.
            ready.arrive_and_wait();
            start_campaign_worker(*state_, 7);
        });
    // Destroying the jthreads joins them, so every start call has returned before the checks
    // below.
    starters.clear();
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(state_->running_campaigns->contains(7));
    // One entry means that the 15 starts that found the id taken did not touch the tray either.
    EXPECT_EQ(tray_->counts(), std::vector<std::int64_t>{1});

    // A later start while the task runs is a quiet success and changes nothing either.
    start_campaign_worker(*state_, 7);
    EXPECT_EQ(count(), 1);
    gate_.open(7);
    wait_until_idle();
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(tray_->counts(), (std::vector<std::int64_t>{1, 0}));

    // Once it has ended the campaign can be started again.
    sql("UPDATE campaigns SET status = 'running' WHERE id = 7");
    // The status was set back to running first, and the registry no longer holds id 7, so this
    // start creates a new task and a second run.
    start_campaign_worker(*state_, 7);
    wait_until_idle(); // the gate is still open for 7
    EXPECT_EQ(runs_, 2);
}

TEST_F(CampaignWorker, TheTrayShowsSendingUntilTheLastTaskEnds) {
    use_gated_body();
    start_campaign_worker(*state_, 7);
    start_campaign_worker(*state_, 8);
    EXPECT_EQ(count(), 2);
    gate_.open(7);
    // The tray hears of the first end after the count has dropped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Two starts and one end make three reports: 1, 2, 1. Waiting for the third ensures that the
    // count has already dropped.
    while (tray_->counts().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Campaign 8 is still held at its gate, so the count cannot fall further while these lines
    // run.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(tray_->counts().back(), 1);
    EXPECT_EQ(shell::desktop::tray_title(tray_->counts().back()), "Quillstone · Sending campaign");
    gate_.open(8);
    wait_until_idle();
    EXPECT_EQ(tray_->counts(), (std::vector<std::int64_t>{1, 2, 1, 0}));
    EXPECT_EQ(shell::desktop::tray_title(tray_->counts().back()), "Quillstone");
}

TEST_F(CampaignWorker, TheCountNeverGoesBelowZero) {
    // Lowering a count of zero keeps it at zero, but the tray is still told the current value.
    set_tray_sending_state(*state_, false);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(tray_->counts(), std::vector<std::int64_t>{0});
    set_tray_sending_state(*state_, true);
    set_tray_sending_state(*state_, false);
    // One raise followed by two lowerings would give -1 without the floor.
    set_tray_sending_state(*state_, false);
    EXPECT_EQ(count(), 0);
}

TEST_F(CampaignWorker, WithoutATrayTasksStillStartAndCount) {
    state_->tray = nullptr;
    use_gated_body();
    start_campaign_worker(*state_, 7);
    EXPECT_EQ(count(), 1);
    gate_.open(7);
    // With no tray in the state, the idle check goes by registry and count alone.
    wait_until_idle();
    EXPECT_EQ(runs_, 1);
}

// A start that lands while the task is on its way out finds the id still registered and spawns nothing; the
// ending task sees the campaign running again and goes on, so the campaign is never left running without one.
TEST_F(CampaignWorker, AnEndingTaskGoesOnWhenItsCampaignWasStartedAgain) {
    use_body([this](const core::AppState& state, std::int64_t id, std::stop_token) {
        // The first run restarts its own campaign and returns; the second marks it completed,
        // which lets the task end. Without that, the body would be run again and again.
        if (++runs_ == 1) {
            sql("UPDATE campaigns SET status = 'running' WHERE id = 7");
            start_campaign_worker(state, id); // registered still: nothing new
        } else {
            sql("UPDATE campaigns SET status = 'completed' WHERE id = 7");
        }
    });
    start_campaign_worker(*state_, 7);
    wait_until_idle();
    EXPECT_EQ(runs_, 2);
    // Both runs belong to one task, so the count goes up and down once and the tray sees no
    // flicker between them.
    EXPECT_EQ(tray_->counts(), (std::vector<std::int64_t>{1, 0}));
}

TEST_F(CampaignWorker, ALoopThatThrowsStillLeavesTheRegistry) {
    use_body([this](const core::AppState&, std::int64_t, std::stop_token) {
        ++runs_;
        // The status leaves 'running' before the throw, so the ending task finds nothing to go on
        // with and the body runs once.
        sql("UPDATE campaigns SET status = 'paused' WHERE id = 7");
        throw std::runtime_error("lost");
    });
    start_campaign_worker(*state_, 7);
    wait_until_idle();
    EXPECT_EQ(runs_, 1);
}

TEST_F(CampaignWorker, AStartThatCannotRunATaskLeavesNothingRegistered) {
    use_gated_body();
    // A stopped runner accepts no new task, which makes the start fail after the campaign was
    // already registered and counted.
    state_->campaign_tasks->stop();
    try {
        start_campaign_worker(*state_, 7);
        ADD_FAILURE() << "a task started after the runner stopped";
    } catch (const commands::UserError& e) {
        EXPECT_EQ(e.sentence(), "Unable to start the campaign's sending task: the program is shutting down");
    }
    EXPECT_FALSE(state_->running_campaigns->contains(7));
    EXPECT_EQ(count(), 0);
    // The tray saw the count rise to 1 and fall back to 0, so the failed start undoes its steps
    // and does not leave the tray showing a campaign.
    EXPECT_EQ(tray_->counts(), (std::vector<std::int64_t>{1, 0}));

    // A state without a registry or runner cannot start any task.
    for (auto strip : {+[](core::AppState& s) { s.running_campaigns = nullptr; },
                       +[](core::AppState& s) { s.campaign_tasks = nullptr; }}) {
        // Only the copy loses its pointer, so the fixture's state keeps the runner that TearDown
        // stops.
        core::AppState bare = *state_;
        strip(bare);
        try {
            start_campaign_worker(bare, 7);
            ADD_FAILURE() << "started without a registry";
        } catch (const commands::UserError& e) {
            // A missing registry and a missing runner give the same sentence.
            EXPECT_EQ(e.sentence(), "Unable to access the campaign worker registry.");
        }
    }
}

TEST_F(CampaignWorker, StoppingTheProgramEndsRunningTasks) {
    use_gated_body();
    start_campaign_worker(*state_, 7);
    start_campaign_worker(*state_, 8);
    // The stop request ends both gate waits, and the join means that the tasks have already left
    // the registry and the count when the checks run, so no polling is needed.
    state_->campaign_tasks->stop(); // joins; the gate never opened
    EXPECT_EQ(state_->running_campaigns->size(), 0u);
    EXPECT_EQ(count(), 0);
}

TEST(AppStateCopies, ShareTheRegistryAndKeepTheLaunchTime) {
    auto state = core::new_app_state(nullptr, "/d/q.sqlite3");
    state.running_campaigns = std::make_shared<WorkerRegistry>();
    const auto copy = core::clone_app_state(state);
    // An id inserted through one state is visible through the copy, and inserting it again there
    // returns false. That is what keeps two holders of the state from starting the same campaign
    // twice.
    EXPECT_TRUE(state.running_campaigns->insert(3));
    EXPECT_TRUE(copy.running_campaigns->contains(3));
    EXPECT_FALSE(copy.running_campaigns->insert(3));
    EXPECT_EQ(copy.launched_at, state.launched_at);
}

TEST(AppStateLaunchTime, IsRfc3339WithANumericOffsetAndTheShortestExactFraction) {
    using namespace std::chrono;
    const sys_seconds base = sys_days{2026y / 12 / 15} + hours(4) + minutes(42) + seconds(10);
    struct Case {
        nanoseconds fraction;
        const char* text;
    };
    // The fraction uses the fewest groups of three digits that hold it exactly: none for 0, three
    // for 250 ms, six for 120500 µs and nine for 7 ns. Zeros inside a group stay, so 250 ms is
    // ".250" and not ".25".
    for (const Case& c :
         {Case{nanoseconds(0), "2026-12-15T04:42:10+00:00"}, Case{milliseconds(250), "2026-12-15T04:42:10.250+00:00"},
          Case{microseconds(1), "2026-12-15T04:42:10.000001+00:00"},
          Case{microseconds(120500), "2026-12-15T04:42:10.120500+00:00"},
          Case{nanoseconds(7), "2026-12-15T04:42:10.000000007+00:00"},
          Case{nanoseconds(999999999), "2026-12-15T04:42:10.999999999+00:00"}})
        EXPECT_EQ(core::rfc3339_utc(time_point_cast<system_clock::duration>(base + c.fraction)), c.text);
}

} // namespace
} // namespace quill::delivery
