/*
 * Runs commands through a Dispatcher and checks the Reply that comes back. call takes parsed JSON
 * and returns the reply to its caller; dispatch returns whether the name was found and hands the
 * reply to a callback, possibly on another thread. Most tests use Surface, which joins a table, a
 * registry, an app handle and a task pool to one dispatcher. The threading tests build their own
 * table and use Gate to hold bodies at a known point, so that overlap, arrival order and shutdown
 * can be observed without guessing at timing.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/json_parse.h"

namespace quill::commands {
namespace {

using namespace std::chrono_literals;

// The shared state of these tests, as the program's AppState is registered at set-up.
struct TestState {
    // save_settings puts this text in its answer, which shows that the registered object itself
    // reached the body.
    std::string name = "state";
};

// A facility the desktop may lack, as start at log-in is.
struct TestFacility {};

// The name given to the spec reappears in refusals, as in "expected struct SaveCampaignInput", and
// a required key that is absent gives "missing field `name`".
struct SaveCampaignInput {
    std::string name;
    static const RecordSpec<SaveCampaignInput>& record_spec() {
        static const auto spec =
            RecordSpec<SaveCampaignInput>("SaveCampaignInput").required("name", &SaveCampaignInput::name);
        return spec;
    }
};

struct SaveAppSettingsInput {
    // The JSON key is startAtLogin; the spec below ties it to this member, and a value that is not
    // a boolean is refused before the body runs.
    bool start_at_login = false;
    static const RecordSpec<SaveAppSettingsInput>& record_spec() {
        static const auto spec = RecordSpec<SaveAppSettingsInput>("SaveAppSettingsInput")
                                     .required("startAtLogin", &SaveAppSettingsInput::start_at_login);
        return spec;
    }
};

// Keeps the exit codes it is asked for instead of ending the process, so a test can read them
// afterwards. Events are dropped.
class RecordingApp : public AppHandle {
  public:
    void request_exit(int code) override { exit_codes.push_back(code); }
    void emit_event(std::string_view, std::string_view) override {}
    std::vector<int> exit_codes;
};

// A command table of stand-in rows whose bodies answer what they received.
class Surface {
  public:
    // Passing false leaves the state unregistered or the app handle null, to test the refusals.
    // The dispatcher is built before the table is filled, and later calls still find the rows
    // added in this body.
    explicit Surface(bool with_state = true, bool with_app = true)
        : dispatcher{table, registry, with_app ? &app : nullptr, tasks} {
        if (with_state) registry.put(std::make_shared<TestState>());
        table.add("delete_campaign", [this](TestState&, std::int64_t campaign_id) {
            // Counted before anything can throw, so a body that ends in a UserError still shows as
            // having run.
            ++bodies_run;
            return campaign_id;
        });
        table.add("delete_contacts", [this](const TestState&, const std::vector<std::int64_t>& contact_ids) {
            ++bodies_run;
            // The text of a UserError becomes the reply's body unchanged. Compare list_campaigns
            // below, whose std::runtime_error is wrapped as "Unable to complete list_campaigns:
            // disk on fire".
            if (contact_ids.empty()) throw UserError("Select at least one contact to delete.");
            return contact_ids;
        });
        table.add("save_campaign", [this](TestState&, const SaveCampaignInput& input) {
            ++bodies_run;
            return input.name;
        });
        table.add("set_contact_custom_field_archived", [this](TestState&, std::int64_t field_id, bool archived) {
            ++bodies_run;
            return std::to_string(field_id) + ":" + (archived ? "true" : "false");
        });
        // Hands the optional straight back, so an absent value answers null and a present one
        // answers true or false.
        table.add("list_contact_custom_fields", [this](TestState&, std::optional<bool> include_archived) {
            ++bodies_run;
            return include_archived;
        });
        // Answers only which of the three values were present: with just a format given, the reply
        // is [false,true,false].
        table.add("export_contacts",
                  [this](TestState&, std::optional<std::int64_t> list_id, std::optional<std::string> format,
                         const std::optional<std::string>& output_path) {
                      ++bodies_run;
                      return std::vector<bool>{list_id.has_value(), format.has_value(), output_path.has_value()};
                  });
        table.add("contact_sync_status", [] { return nlohmann::json::object(); });
        // The return type is written out because a lambda that only throws would otherwise be
        // deduced to return void.
        table.add("list_campaigns", [](TestState&) -> std::string { throw std::runtime_error("disk on fire"); });
        // A sentence that quotes the input, which may hold U+0000.
        table.add("add_sender_domain", [](TestState&, const std::string& domain) {
            throw UserError("The domain '" + domain + "' is not valid.");
        });
        table.add("verify_email", [](std::string email) { return email; });
        // Asks for code 0 whatever the caller sent, which lets a test show that an undeclared
        // argument has no effect.
        table.add("exit_app", [](AppHandle& handle) { handle.request_exit(0); });
        // The facility pointer is null while none is registered. Unlike a missing state, that does
        // not stop the command, so the body must test the pointer.
        table.add("save_settings", [this](TestFacility* facility, TestState& state, SaveAppSettingsInput input) {
            ++bodies_run;
            return state.name + (facility ? " with" : " without") + " the facility, startAtLogin " +
                   (input.start_at_login ? "on" : "off");
        });
        table.add("email_bridge_command",
                  [](AppHandle&, const std::string& operation,
                     const std::optional<std::vector<std::string>>& account_ids, bool confirmed) {
                      return operation + ":" + std::to_string(account_ids ? account_ids->size() : 0) + ":" +
                             (confirmed ? "confirmed" : "unconfirmed");
                  });
    }

    // Takes JSON text rather than a built value, so that the cases can spell out inputs such as
    // 7.0 or 9223372036854775808 exactly.
    Reply call(const std::string& name, const std::string& arguments) {
        return dispatcher.call(name, parse_json(arguments));
    }

    // Members are constructed in this order whatever the initializer list says, so the dispatcher
    // must stay below the table, registry, app and tasks it is given. Destruction runs in reverse,
    // and the dispatcher goes before them.
    CommandTable table;
    StateRegistry registry;
    RecordingApp app;
    TaskPool tasks{4};
    Dispatcher dispatcher;
    // Atomic, because the bodies count on the dispatcher's or the pool's threads while the test
    // reads from its own.
    std::atomic<int> bodies_run{0};
};

// Builds the expected refusal for one argument. The key is the JSON spelling, campaignId, not
// campaign_id.
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

TEST(Dispatcher, ReadsArgumentsByTheContract) {
    struct Case {
        const char* command;
        const char* arguments;
        ReplyStatus status;
        std::string body;
        // Whether bodies_run must rise by one. It is also false for commands that succeed but do
        // not count themselves, such as contact_sync_status and email_bridge_command.
        bool body_runs;
    };
    const auto failure = ReplyStatus::failure;
    const auto success = ReplyStatus::success;
    const std::string i64 = ", expected i64";
    // Keys must match exactly, and an array of arguments counts as a missing key. An i64 takes no
    // strings and no floating point, not even 7.0. 9223372036854775808 is one past the largest i64
    // and gives "invalid value" rather than "invalid type", while the smallest i64 passes.
    // Undeclared keys are ignored. For optionals, an absent key and null mean the same. Arguments
    // are read in contract order and the first bad one is reported: with listId 1.5 and format 7,
    // only listId is named.
    const std::vector<Case> cases = {
        {"delete_campaign", R"({})", failure,
         invalid("campaignId", "delete_campaign", "command delete_campaign missing required key campaignId"), false},
        {"delete_campaign", R"({"campaign_id": 7})", failure,
         invalid("campaignId", "delete_campaign", "command delete_campaign missing required key campaignId"), false},
        {"delete_campaign", R"([7])", failure,
         invalid("campaignId", "delete_campaign", "command delete_campaign missing required key campaignId"), false},
        {"delete_campaign", R"({"campaignId": null})", failure,
         invalid("campaignId", "delete_campaign", "invalid type: null" + i64), false},
        {"delete_campaign", R"({"campaignId": "7"})", failure,
         invalid("campaignId", "delete_campaign", "invalid type: string \"7\"" + i64), false},
        {"delete_campaign", R"({"campaignId": 7.0})", failure,
         invalid("campaignId", "delete_campaign", "invalid type: floating point `7.0`" + i64), false},
        {"delete_campaign", R"({"campaignId": 7.5})", failure,
         invalid("campaignId", "delete_campaign", "invalid type: floating point `7.5`" + i64), false},
        {"delete_campaign", R"({"campaignId": true})", failure,
         invalid("campaignId", "delete_campaign", "invalid type: boolean `true`" + i64), false},
        {"delete_campaign", R"({"campaignId": 9223372036854775808})", failure,
         invalid("campaignId", "delete_campaign", "invalid value: integer `9223372036854775808`" + i64), false},
        {"delete_campaign", R"({"campaignId": -9223372036854775808})", success, "-9223372036854775808", true},
        {"delete_campaign", R"({"campaignId": 7, "state": {"databasePath": "/etc"}, "app": 1})", success, "7", true},
        {"delete_contacts", R"({"contactIds": [1, "2"]})", failure,
         invalid("contactIds", "delete_contacts", "invalid type: string \"2\"" + i64), false},
        {"delete_contacts", R"({"contactIds": 1})", failure,
         invalid("contactIds", "delete_contacts", "invalid type: integer `1`, expected a sequence"), false},
        {"delete_contacts", R"({"contactIds": []})", failure, "Select at least one contact to delete.", true},
        {"delete_contacts", R"({"contactIds": [3, 1, 2]})", success, "[3,1,2]", true},
        {"save_campaign", R"({"input": "{\"name\": \"x\"}"})", failure,
         invalid("input", "save_campaign",
                 "invalid type: string \"{\\\"name\\\": \\\"x\\\"}\", expected struct SaveCampaignInput"),
         false},
        {"save_campaign", R"({"input": null})", failure,
         invalid("input", "save_campaign", "invalid type: null, expected struct SaveCampaignInput"), false},
        {"save_campaign", R"({"input": {}})", failure, invalid("input", "save_campaign", "missing field `name`"),
         false},
        {"save_campaign", R"({"input": {"name": "Spring"}})", success, "\"Spring\"", true},
        {"set_contact_custom_field_archived", R"({"archived": true})", failure,
         invalid("fieldId", "set_contact_custom_field_archived",
                 "command set_contact_custom_field_archived missing required key fieldId"),
         false},
        {"set_contact_custom_field_archived", R"({"fieldId": "x", "archived": "y"})", failure,
         invalid("fieldId", "set_contact_custom_field_archived", "invalid type: string \"x\"" + i64), false},
        {"set_contact_custom_field_archived", R"({"fieldId": 4, "archived": 1})", failure,
         invalid("archived", "set_contact_custom_field_archived", "invalid type: integer `1`, expected a boolean"),
         false},
        {"set_contact_custom_field_archived", R"({"fieldId": 4, "archived": false})", success, "\"4:false\"", true},
        {"list_contact_custom_fields", R"({})", success, "null", true},
        {"list_contact_custom_fields", R"({"includeArchived": null})", success, "null", true},
        {"list_contact_custom_fields", R"({"includeArchived": true})", success, "true", true},
        {"list_contact_custom_fields", R"({"includeArchived": "yes"})", failure,
         invalid("includeArchived", "list_contact_custom_fields", "invalid type: string \"yes\", expected a boolean"),
         false},
        {"export_contacts", R"({})", success, "[false,false,false]", true},
        {"export_contacts", R"({"listId": null, "format": "csv", "outputPath": null})", success, "[false,true,false]",
         true},
        {"export_contacts", R"({"listId": 1.5, "format": 7})", failure,
         invalid("listId", "export_contacts", "invalid type: floating point `1.5`" + i64), false},
        {"contact_sync_status", R"({"anything": [1, 2]})", success, "{}", false},
        {"list_campaigns", R"({})", failure, "Unable to complete list_campaigns: disk on fire", false},
        {"save_settings", R"({"settings": {"startAtLogin": true}})", success,
         "\"state without the facility, startAtLogin on\"", true},
        {"save_settings", R"({"settings": {"startAtLogin": "yes"}})", failure,
         invalid("settings", "save_settings", "invalid type: string \"yes\", expected a boolean"), false},
        {"email_bridge_command", R"({"operation": "status", "confirmed": false})", success, "\"status:0:unconfirmed\"",
         false},
        {"email_bridge_command", R"({"operation": "send", "accountIds": ["a", "b"], "confirmed": true})", success,
         "\"send:2:confirmed\"", false},
        {"email_bridge_command", R"({"operation": "send", "accountIds": [1]})", failure,
         invalid("accountIds", "email_bridge_command", "invalid type: integer `1`, expected a string"), false},
    };
    Surface surface;
    // A body's sentence reaches the front end byte for byte, as one JSON string.
    const Reply refused = surface.call("delete_contacts", R"({"contactIds": []})");
    // A failure's body is plain text, which reply_json must quote, while a success body is JSON
    // already and passes through as it is, as [2] does on the next line.
    EXPECT_EQ(reply_json(refused), R"("Select at least one contact to delete.")");
    EXPECT_EQ(reply_json(surface.call("delete_contacts", R"({"contactIds": [2]})")), "[2]");
    for (const auto& c : cases) {
        // One surface serves the whole list, and the two calls above have already counted, so each
        // case compares against the count just before it.
        const int before = surface.bodies_run;
        const Reply reply = surface.call(c.command, c.arguments);
        EXPECT_EQ(reply.status, c.status) << c.command << " " << c.arguments;
        EXPECT_EQ(reply.body, c.body) << c.command << " " << c.arguments;
        EXPECT_EQ(surface.bodies_run - before, c.body_runs ? 1 : 0) << c.command << " " << c.arguments;
    }
}

TEST(Dispatcher, AnswersUnknownNamesAsSent) {
    Surface surface;
    // list_html_templates is in the contract, but no subsystem here has registered it.
    for (const std::string name :
         {"Runtime_Status", "runtime_status ", " runtime_status", "runtime", "", "list_html_templates"}) {
        int answers = 0;
        Reply reply{};
        // For an unknown name dispatch returns false and has already called the callback, exactly
        // once, before returning. That is why the locals it captures can be read below without a
        // lock or a wait.
        EXPECT_FALSE(surface.dispatcher.dispatch(name, nlohmann::json::object(), [&](Reply r) {
            ++answers;
            reply = std::move(r);
        }));
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(reply.status, ReplyStatus::not_found);
        // The name is echoed unaltered, stray spaces included; the empty name leaves two spaces in
        // a row.
        EXPECT_EQ(reply.body, "Command " + name + " not found");
    }
}

TEST(Dispatcher, RefusesCommandsWhoseSuppliedValuesAreMissing) {
    Surface surface(false, false);
    // The campaignId is text where an i64 belongs, yet the reply speaks of the state: supplied
    // values are checked before arguments are read.
    const Reply refused = surface.call("delete_campaign", R"({"campaignId": "not even read"})");
    EXPECT_EQ(refused.status, ReplyStatus::failure);
    EXPECT_EQ(refused.body, "state not managed for field `state` on command `delete_campaign`");
    // This row's facility is missing as well, but only the state is reported, since a body can do
    // without a facility.
    EXPECT_EQ(surface.call("save_settings", R"({"settings": {"startAtLogin": true}})").body,
              "state not managed for field `state` on command `save_settings`");
    EXPECT_EQ(surface.call("exit_app", "{}").body, "the application handle is not available for command `exit_app`");
    EXPECT_EQ(surface.bodies_run, 0);
    // Commands that take neither run as usual.
    EXPECT_EQ(surface.call("contact_sync_status", "{}").status, ReplyStatus::success);
    EXPECT_EQ(surface.call("verify_email", R"({"email": "a@example.com"})").body, "\"a@example.com\"");
}

TEST(Dispatcher, HandsTheSuppliedValuesToTheBody) {
    Surface surface;
    // The row declares no code argument, so the 3 is ignored and the body's own 0 is recorded. A
    // body that returns nothing answers null.
    const Reply reply = surface.call("exit_app", R"({"code": 3})");
    EXPECT_EQ(reply.status, ReplyStatus::success);
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(surface.app.exit_codes, std::vector<int>{0});

    // A facility is handed over once the desktop has registered it.
    surface.registry.put(std::make_shared<TestFacility>());
    EXPECT_EQ(surface.call("save_settings", R"({"settings": {"startAtLogin": false}})").body,
              "\"state with the facility, startAtLogin off\"");
}

// A sentence that quotes input holding U+0000 reaches the front end whole, not cut at that character.
TEST(Dispatcher, CarriesTheWholeSentenceWhenItHoldsANul) {
    Surface surface;
    // The length is given because a constructor from the bare literal would stop at the NUL: 3
    // characters, the NUL and 6 more make 10. The 37 below counts the sentence in the same way.
    nlohmann::json arguments = {{"domain", std::string("bad\0domain", 10)}};
    const Reply reply = surface.dispatcher.call("add_sender_domain", arguments);
    EXPECT_EQ(reply.status, ReplyStatus::failure);
    EXPECT_EQ(reply.body, std::string("The domain 'bad\0domain' is not valid.", 37));
    EXPECT_EQ(reply_json(reply), R"("The domain 'bad\u0000domain' is not valid.")");
}

// A gate that a test opens once `count` parties have arrived; false when that does not happen in time.
class Gate {
  public:
    explicit Gate(int count) : count_(count) {}
    // With a count of 3 the first two arrivals wait at 2 and 1, and the third brings it to 0 and
    // wakes them. The last one passes at once because the condition already holds, and the gate
    // stays open for later arrivals. The wait gives up the mutex, without which nobody else could
    // arrive, and the condition guards against spurious wake-ups.
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--count_ <= 0) changed_.notify_all();
        return changed_.wait_for(lock, 10s, [this] { return count_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // How many arrivals are still awaited; guarded by mutex_.
    int count_;
};

TEST(Dispatcher, RunsTasksAtOnceBesideEachOtherAndBesideSynchronousCommands) {
    // The three parties are two verify_email tasks and one contact_sync_status. Were any of them
    // to wait for another to finish, the gate would time out and the UserError text would turn up
    // among the replies.
    Gate all_running(3);
    CommandTable table;
    table.add("verify_email", [&](const std::string& email) {
        if (!all_running.arrive_and_wait()) throw UserError("The calls did not overlap.");
        return email;
    });
    table.add("contact_sync_status", [&] {
        if (!all_running.arrive_and_wait()) throw UserError("The calls did not overlap.");
        return nlohmann::json::object();
    });
    StateRegistry registry;
    TaskPool tasks(4);
    // No app handle and an empty registry will do, since neither command takes a supplied value.
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Reply> replies;
    // Runs on whichever thread finishes a command, so the list is guarded by the mutex that the
    // final wait also uses.
    auto collect = [&](Reply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
        answered.notify_all();
    };
    // Each dispatch returns before its command has finished: the gate only opens once all three run.
    EXPECT_TRUE(dispatcher.dispatch("verify_email", {{"email", "a@example.com"}}, collect));
    EXPECT_TRUE(dispatcher.dispatch("verify_email", {{"email", "b@example.com"}}, collect));
    EXPECT_TRUE(dispatcher.dispatch("contact_sync_status", nlohmann::json::object(), collect));
    // A task that cannot read its arguments is refused by the task itself, beside the running ones.
    EXPECT_TRUE(dispatcher.dispatch("verify_email", {{"mail", "c@example.com"}}, collect));

    std::unique_lock lock(mutex);
    // Twice the gate's 10 seconds, so that a failed overlap arrives as a reply with its own text
    // rather than as a bare timeout here.
    ASSERT_TRUE(answered.wait_for(lock, 20s, [&] { return replies.size() == 4; }));
    // Replies come in no fixed order, so they are compared as a multiset.
    std::multiset<std::string> bodies;
    for (const auto& reply : replies)
        bodies.insert(reply.body);
    EXPECT_EQ(bodies, (std::multiset<std::string>{
                          "\"a@example.com\"", "\"b@example.com\"", "{}",
                          invalid("email", "verify_email", "command verify_email missing required key email")}));
}

TEST(Dispatcher, RunsSynchronousCommandsOneAtATimeInArrivalOrder) {
    std::mutex mutex;
    std::vector<std::int64_t> order;
    std::atomic<int> active{0};
    std::atomic<int> overlaps{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> on_caller_thread{false};
    // Both commands share this body, so an overlap between two different names is caught as well
    // as one between calls of the same name.
    auto body = [&](TestState&, std::int64_t id) {
        // fetch_add returns the value before the increment, so anything but 0 means another body
        // was still inside. The short sleep below widens the window in which an overlap would
        // show.
        if (active.fetch_add(1) != 0) ++overlaps;
        if (std::this_thread::get_id() == caller) on_caller_thread = true;
        std::this_thread::sleep_for(200us);
        {
            std::lock_guard lock(mutex);
            order.push_back(id);
        }
        active.fetch_sub(1);
    };
    CommandTable table;
    table.add("delete_campaign", body);
    table.add("delete_sender_domain", body);
    StateRegistry registry;
    registry.put(std::make_shared<TestState>());
    TaskPool tasks(4);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    // From one caller: the order of arrival is the order of running.
    std::atomic<int> answers{0};
    // Even numbers go to delete_sender_domain and odd ones to delete_campaign, so the order has to
    // hold across commands and not just within one.
    for (std::int64_t i = 0; i < 40; ++i)
        dispatcher.dispatch(i % 2 ? "delete_campaign" : "delete_sender_domain",
                            {{i % 2 ? "campaignId" : "domainId", i}}, [&](Reply) { ++answers; });
    // From many callers at once (the UI server's request threads): never two at a time.
    std::vector<std::thread> callers;
    // Four threads make ten blocking calls each, with ids 100 to 139, which stay clear of the 0 to
    // 39 used above.
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                dispatcher.call("delete_campaign", {{"campaignId", 100 + t * 10 + i}});
        });
    for (auto& thread : callers)
        thread.join();
    // Must follow the joins: stopping refuses calls that still wait, and order would then fall
    // short of 80.
    dispatcher.stop();

    EXPECT_EQ(answers, 40);
    EXPECT_EQ(overlaps, 0);
    EXPECT_FALSE(on_caller_thread);
    ASSERT_EQ(order.size(), 80u);
    // The first forty were dispatched before any caller thread started, so they hold the first
    // forty places, in sequence. The order among the threads' own calls is not fixed and is not
    // checked.
    for (std::int64_t i = 0; i < 40; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(Dispatcher, RefusesCallsOnceStopped) {
    // Both gates pair the body with the test thread. started tells the test that the body is
    // running, and release keeps it running until the test has seen the stop take hold.
    Gate started(2);
    Gate release(2);
    CommandTable table;
    table.add("contact_sync_status", [&] {
        started.arrive_and_wait();
        release.arrive_and_wait();
        return nlohmann::json::object();
    });
    StateRegistry registry;
    TaskPool tasks(2);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    std::mutex mutex;
    std::vector<Reply> replies;
    auto collect = [&](Reply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
    };
    dispatcher.dispatch("contact_sync_status", nlohmann::json::object(), collect); // running, holds the thread
    ASSERT_TRUE(started.arrive_and_wait());
    dispatcher.dispatch("contact_sync_status", nlohmann::json::object(), collect); // waiting behind it
    // Stopping gets its own thread, so that this one can go on dispatching and later open release
    // while the stop is under way.
    std::thread stopper([&] { dispatcher.stop(); });
    // Calls keep arriving; once the stop has taken hold, they are refused before dispatch returns.
    for (;;) {
        std::size_t before = 0;
        {
            // The lock ends with this block because a refused dispatch calls collect on this same
            // thread, and std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex);
            before = replies.size();
        }
        dispatcher.dispatch("contact_sync_status", nlohmann::json::object(), collect);
        std::lock_guard lock(mutex);
        // While release is shut the body cannot answer, so a longer list means a refusal, and the
        // stop has taken hold. Calls sent before that merely join the queue.
        if (replies.size() > before) break;
    }
    release.arrive_and_wait();
    // After the join the replies are read without the lock.
    stopper.join();

    const std::string refused = "Unable to run contact_sync_status: the program is shutting down";
    ASSERT_GE(replies.size(), 3u);
    // Only the call that was already running completes. The one waiting behind it is refused like
    // the late ones, so there are at least three replies and a single {}.
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.body == "{}"; }), 1);
    for (const auto& reply : replies)
        if (reply.body != "{}") {
            EXPECT_EQ(reply.body, refused);
        }
}

} // namespace
} // namespace quill::commands
