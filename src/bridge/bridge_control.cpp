/*
 * Carries out the control command and the start and stop of the bridge with the program. Each
 * operation works on the shared Bridge under up to three locks: command_lock keeps commands apart,
 * request_window_lock keeps bridge requests out while access is narrowed, and server_task_lock
 * guards the pointer to the server. Where request_window_lock and server_task_lock are both
 * needed, the former is taken first. A server is published in server_task only after it has
 * started, and is moved out of it before it is stopped.
 */
#include "bridge/bridge_control.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>

#include "bridge/bootstrap.h"
#include "bridge/bridge.h"
#include "bridge/bridge_error.h"
#include "bridge/bridge_server.h"
#include "bridge/secret_store.h"
#include "secrets/credentials.h"

namespace quill::bridge {

namespace {

// Revocation waits this long for the Bridge lock: a client that keeps sending requests, each of which holds the
// lock for a moment, must not keep the user from switching sharing off or narrowing it.
constexpr std::chrono::seconds kRevocationWait{5};

// The caller receives the lock and holds it to the end of its own scope, so the result must be
// kept in a variable.
std::unique_lock<std::timed_mutex> take_request_window(Bridge& bridge) {
    std::unique_lock lock(bridge.request_window_lock, kRevocationWait);
    if (!lock.owns_lock()) fail(kBusy);
    return lock;
}

// Refuses the whole selection at the first repeated or unlisted id: with "a" and "b" listed, "a",
// "a" fails at the second "a". An empty selection passes.
void check_selection(const std::vector<std::string>& ids, const std::vector<BridgeAccount>& accounts) {
    std::set<std::string> listed;
    for (const BridgeAccount& account : accounts)
        listed.insert(account.id);
    std::set<std::string> seen;
    for (const std::string& id : ids) {
        if (!seen.insert(id).second || !listed.contains(id)) fail(kInvalid);
    }
}

} // namespace

void enable_email_bridge(Bridge& bridge) {
    ensure_bridge_instance_id(bridge.database_path);
    std::lock_guard lock(bridge.server_task_lock);
    // Both are tested because the flag can be down while the pointer still holds a server that has
    // ended.
    if (bridge.server_task && bridge.server_running) return;
    // A server that ended by itself still holds its listener until it is dropped.
    bridge.server_task.reset();
    if (!bridge.blocking_pool) fail(kUnavailable);
    auto server = std::make_unique<BridgeServer>(bridge, *bridge.blocking_pool);
    if (!server->bind(bridge.listen_port)) fail(kPort);
    store_bridge_bootstrap(bridge);
    set_bridge_enabled(bridge.database_path);
    // Raised before start(), so that this line cannot overwrite a change made to the flag once the
    // server runs. If start() throws, the flag is lowered and the local server is destroyed, while
    // server_task stays empty.
    bridge.server_running = true;
    try {
        server->start();
    } catch (const std::system_error&) {
        bridge.server_running = false;
        fail(kUnavailable);
    }
    bridge.server_task = std::move(server);
}

void select_bridge_accounts(Bridge& bridge, const std::vector<std::string>& ids) {
    if (ids.size() > kMaxBridgeAccounts) fail(kInvalid);
    check_selection(ids, list_bridge_accounts(bridge.database_path));
    // Bridge requests run under the same lock, so each of them works wholly before or wholly after
    // the replacement.
    const auto window = take_request_window(bridge);
    replace_bridge_selection(bridge.database_path, ids);
}

BridgeStatus bridge_status(Bridge& bridge) {
    BridgeStatus status;
    status.instance_id = ensure_bridge_instance_id(bridge.database_path);
    status.grants = count_live_bridge_grants(bridge.database_path);
    {
        std::lock_guard lock(bridge.server_task_lock);
        // Can be false while `enabled` is true, for example after a start that failed because the
        // port was in use.
        status.running = bridge.server_task && bridge.server_running;
    }
    status.enabled = read_bridge_enabled(bridge.database_path);
    status.accounts = list_bridge_accounts(bridge.database_path);
    status.selected = read_selected_bridge_accounts(bridge.database_path);
    return status;
}

// The grants are revoked in the database first, so a failure in a later step leaves tokens that
// are already refused. The Bridge lock is held to the end; requests arriving meanwhile only try it
// and are answered "quil.busy", so none of them waits here while the server is being stopped.
void disable_email_bridge(Bridge& bridge) {
    const auto window = take_request_window(bridge);
    revoke_bridge_grants_and_disable(bridge.database_path);
    std::unique_ptr<BridgeServer> server;
    {
        std::lock_guard lock(bridge.server_task_lock);
        server = std::move(bridge.server_task);
    }
    if (server) server->stop();
    bridge.server_running = false;
    bridge.secret_store->delete_secret(secrets::kEmailBridgeUser);
    for (const std::string& grant_id : list_bridge_grant_ids(bridge.database_path))
        bridge.secret_store->delete_secret(grant_id);
}

BridgeStatus run_email_bridge_command(Bridge& bridge, std::string_view operation,
                                      const std::optional<std::vector<std::string>>& account_ids, bool confirmed) {
    std::unique_lock lock(bridge.command_lock, std::try_to_lock);
    if (!lock.owns_lock()) fail(kBusy);
    if (operation == "status") return bridge_status(bridge);
    // Consent is tested before the name of the operation: an unknown operation gets "quil.consent"
    // without confirmation and "quil.invalid" with it.
    if (!confirmed) fail(kConsent);
    if (operation == "disable") {
        disable_email_bridge(bridge);
    } else if (operation == "enable") {
        enable_email_bridge(bridge);
    } else if (operation == "select") {
        if (!account_ids) fail(kInvalid);
        select_bridge_accounts(bridge, *account_ids);
    } else {
        fail(kInvalid);
    }
    return bridge_status(bridge);
}

std::shared_ptr<Bridge> start_email_bridge_if_enabled(const std::filesystem::path& database_path,
                                                      commands::TaskPool& pool, std::ostream& errors) {
    auto bridge = std::make_shared<Bridge>(database_path, std::make_unique<CredentialManagerSecretStore>());
    // Must come before enable_email_bridge, which fails without a pool. It is set even when
    // sharing is off, so that the control command can enable the bridge later.
    bridge->blocking_pool = &pool;
    bool enabled = false;
    try {
        enabled = read_bridge_enabled(database_path);
    } catch (const std::exception&) {
        // No row yet, or no database: sharing was never switched on.
    }
    if (!enabled) return bridge;
    try {
        enable_email_bridge(*bridge);
    } catch (const std::exception&) {
        errors << kUnavailable << std::endl;
    }
    return bridge;
}

// Moving the pointer out keeps server_task_lock free during stop(); a second call finds no server
// and only lowers the flag.
void stop_email_bridge_server(Bridge& bridge) {
    std::unique_ptr<BridgeServer> server;
    {
        std::lock_guard lock(bridge.server_task_lock);
        server = std::move(bridge.server_task);
    }
    if (server) server->stop();
    bridge.server_running = false;
}

} // namespace quill::bridge
