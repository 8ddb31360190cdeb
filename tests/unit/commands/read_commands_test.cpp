/*
 * Checks how the Dispatcher treats commands whose names count as read-only: they may overlap each
 * other, never a change, and can't write to the database. Each dispatcher test binds its own
 * bodies to command names in a CommandTable and puts a TestState in the registry. Calls then go
 * out through dispatch, with the replies gathered by Answers, or through call, which hands back
 * the reply directly. The last test checks which names count as read-only.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::commands {
namespace {

using namespace std::chrono_literals;

// Carries no data, as the bodies keep their counters in captured variables. What matters is how
// they take it: const for a read, non-const for a change.
struct TestState {};

// Collects the answers of dispatched calls by the number the test gave each call.
class Answers {
  public:
    // The responder keeps a pointer to this object, which must therefore outlive the call. Replies
    // may arrive on several threads at once, hence the lock; emplace keeps the first reply should
    // a number be answered twice.
    Responder for_call(int id) {
        return [this, id](Reply reply) {
            std::lock_guard lock(mutex_);
            replies_.emplace(id, std::move(reply));
            changed_.notify_all();
        };
    }
    // Gives up after 30 seconds and returns whatever has arrived, so callers check the size before
    // they look up a reply.
    std::map<int, Reply> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return replies_.size() >= count; });
        return replies_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Reply> replies_;
};

TEST(ReadCommands, RunBesideEachOtherOffTheCommandThread) {
    std::mutex mutex;
    std::condition_variable all_in;
    int inside = 0;
    const auto caller = std::this_thread::get_id();
    // Works as a barrier: each read counts itself in, wakes the others and waits for the count to
    // reach three. Run one at a time, the first would time out and throw, and its reply would not
    // be "true".
    auto read = [&](const TestState&) {
        std::unique_lock lock(mutex);
        ++inside;
        all_in.notify_all();
        // Only when all three run at once do they all get past this.
        if (!all_in.wait_for(lock, 10s, [&] { return inside >= 3; })) throw UserError("The reads did not overlap.");
        return std::this_thread::get_id() != caller;
    };
    CommandTable table;
    for (const char* name : {"list_campaigns", "list_signatures", "count_contacts"})
        table.add(name, read);
    StateRegistry registry;
    registry.put(std::make_shared<TestState>());
    // Two pool threads could not hold three reads at once, so the barrier also shows that the
    // reads don't depend on this pool alone.
    TaskPool tasks(2);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    Answers answers;
    dispatcher.dispatch("list_campaigns", nlohmann::json::object(), answers.for_call(0));
    dispatcher.dispatch("list_signatures", nlohmann::json::object(), answers.for_call(1));
    dispatcher.dispatch("count_contacts", nlohmann::json::object(), answers.for_call(2));
    const auto replies = answers.wait_for(3);
    ASSERT_EQ(replies.size(), 3u);
    for (const auto& [id, reply] : replies)
        EXPECT_EQ(reply.body, "true") << id;
}

// Every read sees exactly the changes sent before it and none sent after it, as when all ran one at a time, and
// no read ever runs beside a change.
TEST(ReadCommands, SeeEveryChangeSentBeforeThemAndNoneSentAfter) {
    std::atomic<int> changes{0};
    std::atomic<int> reads_inside{0};
    std::atomic<bool> change_inside{false};
    std::atomic<int> overlaps{0};
    // Each body announces itself before it looks for the other kind. Whichever of two overlapping
    // bodies looks last is then sure to see the other, so an overlap is counted at least once.
    auto change = [&](TestState&, std::int64_t) {
        change_inside = true;
        if (reads_inside.load() != 0) ++overlaps;
        std::this_thread::sleep_for(100us); // a window for a misplaced read to fall into
        changes.fetch_add(1);
        change_inside = false;
    };
    auto read = [&](const TestState&) {
        reads_inside.fetch_add(1);
        if (change_inside.load()) ++overlaps;
        const int seen = changes.load();
        // Stays inside after taking the count, so that a change let in too early finds
        // reads_inside above zero.
        std::this_thread::sleep_for(50us);
        reads_inside.fetch_sub(1);
        return seen;
    };
    CommandTable table;
    table.add("delete_campaign", change);
    for (const char* name : {"list_campaigns", "list_signatures", "list_spintax_presets", "count_contacts"})
        table.add(name, read);
    StateRegistry registry;
    registry.put(std::make_shared<TestState>());
    TaskPool tasks(2);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    const char* reads[] = {"list_campaigns", "list_signatures", "list_spintax_presets", "count_contacts"};
    Answers answers;
    std::map<int, int> expected; // call -> changes sent before it
    int sent_changes = 0;
    constexpr int kCalls = 300;
    // Call 0 is a change, so reads 1 to 6 expect 1; call 7 is the next, so reads 8 to 10 expect 2.
    // Calls 21 and 22 are changes back to back, the fifth and sixth, and reads 23 to 27 expect 6.
    for (int i = 0; i < kCalls; ++i) {
        // Runs of reads between changes, of varying length, and changes back to back.
        if (i % 7 == 0 || i % 11 == 0) {
            dispatcher.dispatch("delete_campaign", {{"campaignId", i}}, answers.for_call(i));
            ++sent_changes;
        } else {
            dispatcher.dispatch(reads[i % 4], nlohmann::json::object(), answers.for_call(i));
            expected[i] = sent_changes;
        }
    }
    const auto replies = answers.wait_for(kCalls);
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
    for (const auto& [id, seen] : expected)
        EXPECT_EQ(replies.at(id).body, std::to_string(seen)) << "call " << id;
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(changes, sent_changes);
}

// A body bound to a read-only name that writes after all is refused by the database, not left to race.
TEST(ReadCommands, AreRefusedAnyChangeToTheDatabase) {
    testing::TempFolder dir("reads");
    const auto path = dir.path() / "reads.sqlite3";
    {
        auto db = storage::open_database(path);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    }
    // The same body is bound to both names below, so only the name it runs under can decide
    // whether the insert is refused.
    auto write = [&path] {
        auto db = storage::open_database(path);
        db.exec("INSERT INTO t DEFAULT VALUES");
        return 1;
    };
    CommandTable table;
    table.add("list_campaigns", [&](const TestState&) { return write(); });
    table.add("delete_campaign", [&](TestState&, std::int64_t) { return write(); });
    StateRegistry registry;
    registry.put(std::make_shared<TestState>());
    TaskPool tasks(2);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    const Reply refused = dispatcher.call("list_campaigns", nlohmann::json::object());
    EXPECT_EQ(refused.status, ReplyStatus::failure);
    // Looks for SQLite's own wording, so a failure for some other reason, such as a missing table,
    // doesn't pass as a refusal.
    EXPECT_NE(refused.body.find("readonly"), std::string::npos) << refused.body;
    // The same connections serve the changing command afterwards.
    const Reply changed = dispatcher.call("delete_campaign", {{"campaignId", 1}});
    EXPECT_EQ(changed.status, ReplyStatus::success) << changed.body;
    auto db = storage::open_database(path);
    auto count = db.prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count.step());
    // One row is the changing command's; a second would mean the refused insert had been kept.
    EXPECT_EQ(count.column<int>(0), 1);
}

TEST(ReadCommands, AreSynchronousAndExcludeCommandsThatChangeThings) {
    for (const auto& row : command_contract()) {
        if (is_read_only(row.name)) {
            EXPECT_NE(row.mode, Mode::task) << row.name;
        }
    }
    for (const char* name : {"save_settings", "set_language", "accept_agreement", "exit_app", "delete_contacts",
                             "open_external_url", "export_contacts", "preview_contact_import"})
        EXPECT_FALSE(is_read_only(name)) << name;
    // Without a name that must be accepted, an is_read_only that refused everything would pass
    // this test.
    EXPECT_TRUE(is_read_only("list_contacts"));
}

} // namespace
} // namespace quill::commands
