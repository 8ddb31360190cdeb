// Switching the email bridge on and off, the user's choice of shared accounts, its status, and the body of the
// command `email_bridge_command`. Every failure is a BridgeError with its "quil." code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_storage.h"
#include "commands/json_writer.h"

namespace quill::commands {
class TaskPool;
}

namespace quill::bridge {

struct Bridge;
class BridgeSecretStore;

using records::BridgeStatus;

// Binds 127.0.0.1:41873 first, so that a port in use ("quil.port") changes neither the keyring nor the database;
// then a new secret under "switch-v2", the switch on, and the server started. Nothing changes when it already serves.
void enable_email_bridge(Bridge& bridge);
// Replaces the selection (at most 100 distinct stable ids of listed accounts) and the accounts of every live grant.
void select_bridge_accounts(Bridge& bridge, const std::vector<std::string>& ids);
// Not read-only: it makes the instance id on first use and gives new accounts their stable ids.
BridgeStatus bridge_status(Bridge& bridge);
// Revokes every grant, switches sharing off, stops the server and deletes "switch-v2" and every grant's token.
void disable_email_bridge(Bridge& bridge);

// "status", "enable", "select" or "disable"; a change needs `confirmed`. One operation at a time: a second one
// while another runs is answered "quil.busy" at once.
BridgeStatus run_email_bridge_command(Bridge& bridge, std::string_view operation,
                                      const std::optional<std::vector<std::string>>& account_ids, bool confirmed);

// The Bridge of this process, its server started when sharing was left on. A start that fails writes the line
// "quil.unavailable" on `errors` and leaves the switch on; it never throws.
std::shared_ptr<Bridge> start_email_bridge_if_enabled(const std::filesystem::path& database_path,
                                                      commands::TaskPool& pool, std::ostream& errors);
// Stops the server, if one runs, leaving the switch as it is: the program is ending.
void stop_email_bridge_server(Bridge& bridge);

} // namespace quill::bridge
