#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/json_parse.h"
#include "commands/runtime_commands.h"
#include "core/app_state.h"

namespace quill::commands {
namespace {

using namespace std::chrono_literals;

struct SaveCampaignInput {
    std::string name;
    static const RecordSpec<SaveCampaignInput>& record_spec() {
        static const auto spec =
            RecordSpec<SaveCampaignInput>("SaveCampaignInput").required("name", &SaveCampaignInput::name);
        return spec;
    }
};

class RecordingApp : public AppHandle {
  public:
    void request_exit(int code) override { exit_codes.push_back(code); }
    void emit_event(std::string_view, std::string_view) override {}
    std::vector<int> exit_codes;
};

// A command table with the program's own rows and a few stand-in rows whose bodies echo what they read.
class Surface {
  public:
    explicit Surface(bool with_state = true) {
        if (with_state) {
            auto state = std::make_shared<core::AppState>();
            state->database_path = "/data/com.quillstone.desktop/quillstone.sqlite3";
            registry.put(state);
        }
        register_commands(table);
        table.add({"delete_campaign", Mode::wrapper, {{"campaignId", Arg::integer}}, [this](const Invocation& call) {
                       call.state<core::AppState>();
                       ++bodies_run;
                       return to_json_text(call.get<std::int64_t>("campaignId"));
                   }});
        table.add(
            {"delete_contacts", Mode::wrapper, {{"contactIds", Arg::integer_list}}, [this](const Invocation& call) {
                 ++bodies_run;
                 const auto ids = call.get<std::vector<std::int64_t>>("contactIds");
                 if (ids.empty()) throw UserError("Select at least one contact to delete.");
                 return to_json_text(ids);
             }});
        table.add({"save_campaign", Mode::wrapper, {{"input", Arg::record}}, [this](const Invocation& call) {
                       ++bodies_run;
                       return to_json_text(call.get<SaveCampaignInput>("input").name);
                   }});
        // Reads its keys out of order on purpose: the refusal must still name the first listed key.
        table.add({"set_contact_custom_field_archived",
                   Mode::wrapper,
                   {{"fieldId", Arg::integer}, {"archived", Arg::boolean}},
                   [this](const Invocation& call) {
                       ++bodies_run;
                       const bool archived = call.get<bool>("archived");
                       return to_json_text(std::to_string(call.get<std::int64_t>("fieldId")) + ":" +
                                           (archived ? "true" : "false"));
                   }});
        table.add({"list_contact_custom_fields",
                   Mode::wrapper,
                   {{"includeArchived", Arg::optional_boolean}},
                   [this](const Invocation& call) {
                       ++bodies_run;
                       const auto flag = call.get_optional<bool>("includeArchived");
                       return flag ? to_json_text(*flag) : std::string("\"none\"");
                   }});
        table.add(
            {"export_contacts",
             Mode::wrapper,
             {{"listId", Arg::optional_integer}, {"format", Arg::optional_text}, {"outputPath", Arg::optional_text}},
             [this](const Invocation& call) {
                 ++bodies_run;
                 return to_json_text(std::vector<bool>{call.get_optional<std::int64_t>("listId").has_value(),
                                                       call.get_optional<std::string>("format").has_value(),
                                                       call.get_optional<std::string>("outputPath").has_value()});
             }});
        table.add({"contact_sync_status", Mode::wrapper, {}, [](const Invocation&) { return std::string("{}"); }});
        table.add({"list_campaigns", Mode::wrapper, {}, [](const Invocation&) -> std::string {
                       throw std::runtime_error("disk on fire");
                   }});
        table.add({"verify_email", Mode::task, {{"email", Arg::text}}, [](const Invocation& call) {
                       return to_json_text(call.get<std::string>("email"));
                   }});
    }

    Reply call(const std::string& name, const std::string& arguments) {
        return dispatcher.call(name, parse_json(arguments));
    }

    CommandTable table;
    StateRegistry registry;
    RecordingApp app;
    TaskPool tasks{4};
    Dispatcher dispatcher{table, registry, &app, tasks};
    std::atomic<int> bodies_run{0};
};

std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

TEST(Dispatcher, ReadsArgumentsByTheContract) {
    struct Case {
        const char* command;
        const char* arguments;
        ReplyStatus status;
        std::string body;
        bool body_runs;
    };
    const auto failure = ReplyStatus::failure;
    const auto success = ReplyStatus::success;
    const std::string i64 = ", expected i64";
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
        {"save_campaign", R"({"input": {}})", failure, invalid("input", "save_campaign", "missing field `name`"), true},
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
        {"list_contact_custom_fields", R"({})", success, "\"none\"", true},
        {"list_contact_custom_fields", R"({"includeArchived": null})", success, "\"none\"", true},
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
    };
    Surface surface;
    // A body's sentence reaches the front end byte for byte, as one JSON string.
    const Reply refused = surface.call("delete_contacts", R"({"contactIds": []})");
    EXPECT_EQ(reply_json(refused), R"("Select at least one contact to delete.")");
    EXPECT_EQ(reply_json(surface.call("delete_contacts", R"({"contactIds": [2]})")), "[2]");
    for (const auto& c : cases) {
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
        EXPECT_FALSE(surface.dispatcher.dispatch(name, nlohmann::json::object(), [&](Reply r) {
            ++answers;
            reply = std::move(r);
        }));
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(reply.status, ReplyStatus::not_found);
        EXPECT_EQ(reply.body, "Command " + name + " not found");
    }
}

TEST(Dispatcher, RefusesCommandsThatNeedTheStateBeforeItIsRegistered) {
    Surface surface(false);
    const Reply refused = surface.call("delete_campaign", R"({"campaignId": "not even read"})");
    EXPECT_EQ(refused.status, ReplyStatus::failure);
    EXPECT_EQ(refused.body, "state not managed for field `state` on command `delete_campaign`");
    EXPECT_EQ(surface.bodies_run, 0);
    EXPECT_EQ(surface.call("runtime_status", "{}").body,
              "state not managed for field `state` on command `runtime_status`");
    // Commands that take no state run as usual.
    EXPECT_EQ(surface.call("contact_sync_status", "{}").status, ReplyStatus::success);
    EXPECT_EQ(surface.call("exit_app", "{}").body, "null");
}

TEST(Dispatcher, AnswersRuntimeStatusAndExit) {
    Surface surface;
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    const std::string expected = std::string(R"({"appVersion":"2.3.5","platform":"linux","architecture":")") +
                                 machine.machine + R"(","dataPath":"/data/com.quillstone.desktop/quillstone.sqlite3"})";
    for (const char* arguments : {"{}", R"({"state": null, "platform": "windows"})", "[]"}) {
        const Reply reply = surface.call("runtime_status", arguments);
        EXPECT_EQ(reply.status, ReplyStatus::success);
        EXPECT_EQ(reply.body, expected);
    }

    const Reply reply = surface.call("exit_app", R"({"code": 3})");
    EXPECT_EQ(reply.status, ReplyStatus::success);
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(surface.app.exit_codes, std::vector<int>{0});
}

// A gate that a test opens once `count` parties have arrived; false when that does not happen in time.
class Gate {
  public:
    explicit Gate(int count) : count_(count) {}
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--count_ <= 0) changed_.notify_all();
        return changed_.wait_for(lock, 10s, [this] { return count_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
};

TEST(Dispatcher, RunsTasksAtOnceBesideEachOtherAndBesideSynchronousCommands) {
    Gate all_running(3);
    CommandTable table;
    table.add({"verify_email", Mode::task, {{"email", Arg::text}}, [&](const Invocation& call) {
                   const std::string email = call.get<std::string>("email");
                   if (!all_running.arrive_and_wait()) throw UserError("The calls did not overlap.");
                   return to_json_text(email);
               }});
    table.add({"contact_sync_status", Mode::wrapper, {}, [&](const Invocation&) {
                   if (!all_running.arrive_and_wait()) throw UserError("The calls did not overlap.");
                   return std::string("{}");
               }});
    StateRegistry registry;
    TaskPool tasks(4);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Reply> replies;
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
    ASSERT_TRUE(answered.wait_for(lock, 20s, [&] { return replies.size() == 4; }));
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
    auto body = [&](const Invocation& call) {
        if (active.fetch_add(1) != 0) ++overlaps;
        if (std::this_thread::get_id() == caller) on_caller_thread = true;
        std::this_thread::sleep_for(200us);
        {
            std::lock_guard lock(mutex);
            order.push_back(call.get<std::int64_t>(call.command() == "delete_campaign" ? "campaignId" : "domainId"));
        }
        active.fetch_sub(1);
        return kNullReply;
    };
    CommandTable table;
    table.add({"delete_campaign", Mode::wrapper, {{"campaignId", Arg::integer}}, body});
    table.add({"delete_sender_domain", Mode::wrapper, {{"domainId", Arg::integer}}, body});
    StateRegistry registry;
    registry.put(std::make_shared<core::AppState>());
    TaskPool tasks(4);
    Dispatcher dispatcher(table, registry, nullptr, tasks);

    // From one caller: the order of arrival is the order of running.
    std::atomic<int> answers{0};
    for (std::int64_t i = 0; i < 40; ++i)
        dispatcher.dispatch(i % 2 ? "delete_campaign" : "delete_sender_domain",
                            {{i % 2 ? "campaignId" : "domainId", i}}, [&](Reply) { ++answers; });
    // From many callers at once (the UI server's request threads): never two at a time.
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                dispatcher.call("delete_campaign", {{"campaignId", 100 + t * 10 + i}});
        });
    for (auto& thread : callers)
        thread.join();
    dispatcher.stop();

    EXPECT_EQ(answers, 40);
    EXPECT_EQ(overlaps, 0);
    EXPECT_FALSE(on_caller_thread);
    ASSERT_EQ(order.size(), 80u);
    for (std::int64_t i = 0; i < 40; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(Dispatcher, RefusesCallsOnceStopped) {
    Gate started(2);
    Gate release(2);
    CommandTable table;
    table.add({"contact_sync_status", Mode::wrapper, {}, [&](const Invocation&) {
                   started.arrive_and_wait();
                   release.arrive_and_wait();
                   return std::string("{}");
               }});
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
    std::thread stopper([&] { dispatcher.stop(); });
    // Calls keep arriving; once the stop has taken hold, they are refused before dispatch returns.
    for (;;) {
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = replies.size();
        }
        dispatcher.dispatch("contact_sync_status", nlohmann::json::object(), collect);
        std::lock_guard lock(mutex);
        if (replies.size() > before) break;
    }
    release.arrive_and_wait();
    stopper.join();

    const std::string refused = "Unable to run contact_sync_status: the program is shutting down";
    ASSERT_GE(replies.size(), 3u);
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.body == "{}"; }), 1);
    for (const auto& reply : replies)
        if (reply.body != "{}") {
            EXPECT_EQ(reply.body, refused);
        }
}

} // namespace
} // namespace quill::commands
