// The line protocol of the integration probes, which run a subsystem's commands as the program does for a Python
// test that drives a real peer: each line of standard input is {"command": name, "arguments": {...}} and gets one
// line back, {"ok": true, "result": ...} or {"ok": false, "error": sentence}.
#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/errors.h"
#include "commands/invocation.h"

namespace quill::testing {

// Answers a request of the probe's own (setting a password up, say), or nothing when the table should run it.
using ProbeOwnRequest = std::function<std::optional<nlohmann::json>(const nlohmann::json& request)>;

inline nlohmann::json run_probe_command(const commands::CommandTable& table, commands::StateRegistry& registry,
                                        const nlohmann::json& request) {
    const std::string name = request.at("command").get<std::string>();
    const commands::Command* command = table.find(name);
    if (!command) throw commands::UserError("not registered: " + name);
    return nlohmann::json::parse(command->run(commands::Invocation(name, request.at("arguments"), &registry, nullptr)));
}

// Serves lines until standard input ends.
inline void serve_probe_lines(const commands::CommandTable& table, commands::StateRegistry& registry,
                              const ProbeOwnRequest& own = {}) {
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto request = nlohmann::json::parse(line);
        nlohmann::json answer;
        try {
            auto result = own ? own(request) : std::nullopt;
            if (!result) result = run_probe_command(table, registry, request);
            answer = {{"ok", true}, {"result", std::move(*result)}};
        } catch (const commands::SentenceError& e) {
            answer = {{"ok", false}, {"error", e.sentence()}};
        }
        std::cout << answer.dump() << std::endl;
    }
}

} // namespace quill::testing
