/*
 * Keeps the bridge's state row (id 1), stable account ids, selection and grants in SQLite.
 * Functions given a path open a connection for that call, while those given a connection work on
 * the caller's. Statements run inside storage_step(), and changes that belong together share a
 * transaction, so a failure part way leaves the old rows. ensure_bridge_instance_id() makes the
 * state row when it is missing; without that row read_bridge_enabled() fails and updates of the
 * switch match nothing.
 */
#include "bridge/bridge_storage.h"

#include "bridge/bridge_crypto.h"
#include "bridge/bridge_error.h"
#include "commands/arg_reader.h"
#include "storage/database.h"
#include "storage/row.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace quill::bridge {
namespace {

// Runs a step whose database failure is answered "quil.storage"; the database's own message is not kept.
template <class Step> auto storage_step(Step&& step) {
    try {
        // A code raised by fail() inside the step, such as "quil.limit", is no SqliteError and
        // passes through unchanged.
        return step();
    } catch (const storage::SqliteError&) {
        fail(kStorage);
    }
}

} // namespace

// Callers open the connection before they enter storage_step(); inside it, the failure to open
// would still be "quil.busy", but statement errors stay apart from it only because they are caught
// there.
storage::Connection open_bridge_database(const std::filesystem::path& database_path) {
    try {
        return storage::open_database(database_path);
    } catch (const storage::DatabaseError&) {
        fail(kBusy);
    } catch (const storage::SqliteError&) {
        fail(kBusy);
    }
}

std::string ensure_bridge_instance_id(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    return storage_step([&] {
        // When two callers meet on first use, the first row stays, the second insert is ignored,
        // and both read the same id below. The fresh id is thrown away whenever the row exists.
        db.prepare("INSERT OR IGNORE INTO email_bridge_state(id,instance_id) VALUES(1,?1)").bind(1, new_uuid()).run();
        auto query = db.prepare("SELECT instance_id FROM email_bridge_state WHERE id=1");
        // The row belongs to the statement, not to one result: it is built once and reads whatever
        // the latest step() reached.
        storage::Row row(query);
        if (!query.step()) fail(kStorage);
        return row.get<std::string>("instance_id");
    });
}

bool read_bridge_enabled(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    return storage_step([&] {
        auto query = db.prepare("SELECT enabled FROM email_bridge_state WHERE id=1");
        storage::Row row(query);
        if (!query.step()) fail(kStorage);
        // Only 1 means on; any other number reads as off.
        return row.get<std::int64_t>("enabled") == 1;
    });
}

std::vector<BridgeAccount> list_bridge_accounts(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    return storage_step([&] {
        // Immediate, so two listings at once cannot both decide that an account still lacks its stable id.
        storage::Transaction tx(db);
        std::vector<std::int64_t> ids;
        {
            // One more than kMaxBridgeAccounts, to tell a full list from too many without reading
            // the whole table: 100 accounts give 100 ids and pass, 250 give 101 and fail. Change
            // it together with the constant.
            auto query = db.prepare("SELECT id FROM smtp_accounts ORDER BY id LIMIT 101");
            storage::Row row(query);
            while (query.step())
                ids.push_back(row.get<std::int64_t>("id"));
        }
        // Checked before the first insert, so a refused listing has assigned no ids.
        if (ids.size() > kMaxBridgeAccounts) fail(kLimit);
        for (const std::int64_t id : ids) {
            // An account that has a stable id keeps it, and the new one is discarded. With
            // accounts 3 and 7 and a row for 3 only, just 7 gains one.
            db.prepare("INSERT OR IGNORE INTO email_bridge_account_ids(account_id,stable_id) VALUES(?1,?2)")
                .bind_all(id, new_uuid())
                .run();
        }
        std::vector<BridgeAccount> accounts;
        {
            // The inner join loses no account, because each was given its stable id above in the
            // same transaction. The left join keeps accounts without an imap_accounts row, whose
            // missing value COALESCE turns into 0.
            auto query =
                db.prepare("SELECT m.stable_id AS stable_id, a.name AS name, a.from_email AS from_email, "
                           "a.is_active AS is_active, a.is_verified AS is_verified, COALESCE(i.enabled,0) AS incoming "
                           "FROM smtp_accounts a JOIN email_bridge_account_ids m ON m.account_id=a.id "
                           "LEFT JOIN imap_accounts i ON i.smtp_account_id=a.id ORDER BY a.id");
            storage::Row row(query);
            while (query.step())
                accounts.push_back(BridgeAccount::record_spec().read_row(row));
        }
        tx.commit();
        return accounts;
    });
}

std::vector<std::string> read_selected_bridge_accounts(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    return storage_step([&] {
        // An empty selection gives an empty list, not a failure.
        auto query = db.prepare("SELECT stable_id FROM email_bridge_selected_accounts ORDER BY stable_id");
        storage::Row row(query);
        std::vector<std::string> ids;
        while (query.step())
            ids.push_back(row.get<std::string>("stable_id"));
        return ids;
    });
}

std::optional<std::string> find_active_bridge_grant(storage::Connection& db, const std::string& client_instance_id) {
    return storage_step([&]() -> std::optional<std::string> {
        // insert_bridge_grant() does not itself revoke a client's earlier grants, so the newest
        // live one is chosen here.
        auto query = db.prepare("SELECT id FROM email_bridge_grants WHERE client_instance_id=?1 AND revoked=0 "
                                "ORDER BY created_at DESC LIMIT 1");
        query.bind(1, client_instance_id);
        storage::Row row(query);
        if (!query.step()) return std::nullopt;
        return row.get<std::string>("id");
    });
}

std::optional<BridgeGrant> read_bridge_grant(storage::Connection& db, const std::string& grant_id) {
    return storage_step([&]() -> std::optional<BridgeGrant> {
        auto query =
            db.prepare("SELECT client_instance_id,account_ids_json,scope,revoked FROM email_bridge_grants WHERE id=?1");
        query.bind(1, grant_id);
        storage::Row row(query);
        // Empty means an unknown id. A revoked grant is still returned, so the caller must look at
        // its revoked field.
        if (!query.step()) return std::nullopt;
        // The values follow the field order of BridgeGrant; the first three are all strings, so
        // swapping them would still compile.
        return BridgeGrant{row.get<std::string>("client_instance_id"), row.get<std::string>("account_ids_json"),
                           row.get<std::string>("scope"), row.get<std::int64_t>("revoked") != 0};
    });
}

void insert_bridge_grant(storage::Connection& db, const std::string& grant_id, const std::string& client_instance_id,
                         const std::string& account_ids_json) {
    storage_step([&] {
        // The columns not named here, among them revoked and created_at, take the table's
        // defaults; find_active_bridge_grant() filters and sorts by these two.
        db.prepare("INSERT INTO email_bridge_grants(id,client_instance_id,account_ids_json,scope) "
                   "VALUES(?1,?2,?3,'accounts.read')")
            .bind_all(grant_id, client_instance_id, account_ids_json)
            .run();
    });
}

void revoke_bridge_grant(storage::Connection& db, const std::string& grant_id) {
    // An id that is unknown or already revoked is no error.
    storage_step([&] { db.prepare("UPDATE email_bridge_grants SET revoked=1 WHERE id=?1").bind(1, grant_id).run(); });
}

void set_bridge_enabled(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    storage_step([&] { db.exec("UPDATE email_bridge_state SET enabled=1 WHERE id=1"); });
}

void replace_bridge_selection(const std::filesystem::path& database_path, const std::vector<std::string>& ids) {
    // Built before the database is opened, so an id that is not valid UTF-8 makes dump() throw
    // while nothing has changed. An empty selection becomes [], which leaves live grants covering
    // no account.
    const std::string ids_json = nlohmann::json(ids).dump();
    storage::Connection db = open_bridge_database(database_path);
    storage_step([&] {
        storage::Transaction tx(db);
        // Cleared first, so ids that stay selected can be inserted again.
        db.exec("DELETE FROM email_bridge_selected_accounts");
        for (const std::string& id : ids)
            db.prepare("INSERT INTO email_bridge_selected_accounts(stable_id) VALUES(?1)").bind(1, id).run();
        // Revoked grants keep the account list they last had.
        db.prepare("UPDATE email_bridge_grants SET account_ids_json=?1 WHERE revoked=0").bind(1, ids_json).run();
        tx.commit();
    });
}

void revoke_bridge_grants_and_disable(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    storage_step([&] {
        storage::Transaction tx(db);
        // Enabling later does not bring these grants back, since set_bridge_enabled() changes only
        // the switch.
        db.exec("UPDATE email_bridge_grants SET revoked=1");
        db.exec("UPDATE email_bridge_state SET enabled=0 WHERE id=1");
        tx.commit();
    });
}

std::int64_t count_live_bridge_grants(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    return storage_step([&] {
        auto query = db.prepare("SELECT COUNT(*) AS live FROM email_bridge_grants WHERE revoked=0");
        storage::Row row(query);
        // COUNT(*) yields a row even for an empty table, so having none is a failure and not a
        // count of zero.
        if (!query.step()) fail(kStorage);
        return row.get<std::int64_t>("live");
    });
}

std::vector<std::string> list_bridge_grant_ids(const std::filesystem::path& database_path) {
    storage::Connection db = open_bridge_database(database_path);
    return storage_step([&] {
        // SQLite normally gives a new row a rowid above the highest present, so older grants come
        // first.
        auto query = db.prepare("SELECT id FROM email_bridge_grants ORDER BY rowid");
        storage::Row row(query);
        std::vector<std::string> ids;
        while (query.step())
            ids.push_back(row.get<std::string>("id"));
        return ids;
    });
}

} // namespace quill::bridge
