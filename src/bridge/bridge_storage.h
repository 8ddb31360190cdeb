// The bridge's rows: its instance id and switch, the stable ids of the sending accounts, the user's selection and
// the grants. Each operation opens its own connection; failures are codes ("quil.busy" when the database cannot be
// opened, "quil.storage" for a failing statement, "quil.limit" past 100 sending accounts).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/bridge_results.h"

namespace quill::storage {
class Connection;
}

namespace quill::bridge {

inline constexpr std::size_t kMaxBridgeAccounts = 100;

using records::BridgeAccount;

struct BridgeGrant {
    std::string client_instance_id;
    std::string account_ids_json;
    std::string scope;
    bool revoked = false;
};

// A connection on the bridge's database; "quil.busy" when it cannot be opened.
storage::Connection open_bridge_database(const std::filesystem::path& database_path);

// The installation's instance id, made on first use and kept for the life of the database file.
std::string ensure_bridge_instance_id(const std::filesystem::path& database_path);
// Whether sharing is switched on; "quil.storage" also when the row is missing.
bool read_bridge_enabled(const std::filesystem::path& database_path);
// Every sending account in ascending id, each given its stable id on first listing; "quil.limit" (and nothing
// written) past 100 accounts.
std::vector<BridgeAccount> list_bridge_accounts(const std::filesystem::path& database_path);
// The shared stable ids in ascending text order.
std::vector<std::string> read_selected_bridge_accounts(const std::filesystem::path& database_path);

// The switch and the selection as the control command changes them.
void set_bridge_enabled(const std::filesystem::path& database_path);
// Replaces the selection with `ids` in their order and makes every live grant cover exactly them, in one
// transaction.
void replace_bridge_selection(const std::filesystem::path& database_path, const std::vector<std::string>& ids);
// Revokes every grant and switches sharing off, in one transaction.
void revoke_bridge_grants_and_disable(const std::filesystem::path& database_path);
std::int64_t count_live_bridge_grants(const std::filesystem::path& database_path);
// Every grant id, revoked ones included, in rowid order.
std::vector<std::string> list_bridge_grant_ids(const std::filesystem::path& database_path);

// Grant rows, on a connection the caller opened; failures are "quil.storage".
std::optional<std::string> find_active_bridge_grant(storage::Connection& db, const std::string& client_instance_id);
std::optional<BridgeGrant> read_bridge_grant(storage::Connection& db, const std::string& grant_id);
void insert_bridge_grant(storage::Connection& db, const std::string& grant_id, const std::string& client_instance_id,
                         const std::string& account_ids_json);
void revoke_bridge_grant(storage::Connection& db, const std::string& grant_id);

} // namespace quill::bridge
