// Starts campaign sending tasks as the program does (real SMTP client, system clock, the program's sending body),
// driven by lines on standard input in the probes' protocol. The database lives in the folder named by the first
// argument (opened, and so recovered, as at a program start) and is printed on the first output line. Its own
// requests: "store_smtp_password" (accountId, password) into an in-memory credential store, "start" (campaignId)
// which starts the campaign's sending task and returns at once, and "wait_idle" (seconds) which answers whether
// every task ended within that time. The campaign commands (get_campaign_report among them) run as the program's.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "campaigns/commands.h"
#include "command_probe.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "delivery/campaign_tasks.h"
#include "delivery/campaign_worker.h"
#include "delivery/sending_loop.h"
#include "delivery/worker_registry.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

using nlohmann::json;
using namespace quill;

namespace {

bool wait_idle(const core::AppState& state, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (state.running_campaigns->size() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sending_probe DATA_FOLDER" << std::endl;
        return 2;
    }
    auto state = std::make_shared<core::AppState>();
    state->database_path = storage::init_database(argv[1]);
    state->running_campaigns = std::make_shared<delivery::WorkerRegistry>();
    state->campaign_tasks = std::make_shared<delivery::CampaignTasks>(delivery::campaign_sending_body());
    commands::StateRegistry registry;
    registry.put(state);
    commands::CommandTable table;
    campaigns::register_commands(table);
    secrets::ScopedCredentialStore credentials(std::make_shared<secrets::MemoryCredentialStore>());
    std::cout << json(state->database_path.string()).dump() << std::endl;

    testing::serve_probe_lines(table, registry, [&](const json& request) -> std::optional<json> {
        const auto command = request.at("command").get<std::string>();
        const json& arguments = request.at("arguments");
        if (command == "store_smtp_password") {
            secrets::store_smtp_password(arguments.at("accountId").get<std::int64_t>(),
                                         arguments.at("password").get<std::string>());
            return json(nullptr);
        }
        if (command == "start") {
            delivery::start_campaign_worker(*state, arguments.at("campaignId").get<std::int64_t>());
            return json(nullptr);
        }
        if (command == "wait_idle") return json(wait_idle(*state, arguments.at("seconds").get<double>()));
        return std::nullopt;
    });
    state->campaign_tasks->stop();
    return 0;
}
