/*
 * Validates and stores, for each receiving account, the auto-reply mode and the ordered agents or
 * rules that serve it, and reads them back for display. A save goes from checks on the input alone
 * to checks against the database, and only then to the writes, which share one connection and one
 * transaction. A listing reads the accounts first and then fills in their workers from the two
 * link tables, matched by account id.
 */
#include "autoreply/assignments.h"

#include <map>
#include <set>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::autoreply {

namespace {

using commands::UserError;
using storage::or_fail;

// The join demands both the SMTP account and an IMAP row that points to it, so an account that can
// only send is refused just like a deleted one.
void check_receive_account(storage::Connection& db, std::int64_t account_id) {
    const bool found = or_fail("Unable to validate the receive account: ", [&] {
        auto s = db.prepare("SELECT 1 FROM smtp_accounts a JOIN imap_accounts i ON i.smtp_account_id = a.id "
                            "WHERE a.id = ?1");
        s.bind(1, account_id);
        return s.step();
    });
    if (!found) throw UserError("The selected receive account is no longer available.");
}

// Any mode other than "ai" is looked up among the rules. The caller runs this only for an enabled
// assignment, so "off" does not get here. The first unusable id ends the check, before anything
// has been written.
void check_workers_enabled(storage::Connection& db, std::string_view mode, const std::vector<std::int64_t>& ids) {
    const std::string sql = mode == "ai" ? "SELECT enabled FROM auto_reply_agents WHERE id = ?1"
                                         : "SELECT enabled FROM auto_reply_rules WHERE id = ?1";
    for (const std::int64_t id : ids) {
        const bool usable = or_fail("Unable to validate an auto-reply assignment: ", [&] {
            auto s = db.prepare(sql);
            s.bind(1, id);
            // The step has to come first, since a column can be read only from a row. A missing
            // worker and a disabled one give the same false.
            return s.step() && s.column<std::int64_t>(0) != 0;
        });
        if (!usable) throw UserError("One or more selected auto-reply workers are disabled or unavailable.");
    }
}

// Replaces the settings row and then the worker links, and commits last, so no new mode is
// committed without its workers. The input must already have passed the caller's checks, because
// nothing is validated here.
void write_assignment(storage::Connection& db, const records::SaveAutoReplyAssignmentInput& in, bool enabled,
                      const std::vector<std::int64_t>& workers) {
    // Created inside the lambda for its error prefix, but held by pointer so that the transaction
    // lives on until the end of the function.
    auto tx = or_fail("Unable to update the auto-reply assignment: ",
                      [&] { return std::make_unique<storage::Transaction>(db); });
    or_fail("Unable to save the auto-reply assignment: ", [&] {
        // An account has one settings row, inserted on the first save and updated afterwards. Each
        // save that is switched on moves activated_at to now, even if the assignment was on
        // before, while a switched-off save of an existing row keeps the old time. A first insert
        // sets it either way.
        db.prepare("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled, activated_at, updated_at) "
                   "VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
                   "ON CONFLICT (smtp_account_id) DO UPDATE SET mode = excluded.mode, enabled = excluded.enabled, "
                   "activated_at = CASE WHEN excluded.enabled = 1 THEN CURRENT_TIMESTAMP ELSE activated_at END, "
                   "updated_at = CURRENT_TIMESTAMP")
            .bind_all(in.smtp_account_id, in.mode, enabled)
            .run();
    });
    try {
        // Both link tables are cleared whatever the mode, so a change from "ai" to "rule" leaves
        // no agents behind, and a switched-off save ends with no links at all.
        db.prepare("DELETE FROM auto_reply_account_agents WHERE smtp_account_id = ?1")
            .bind(1, in.smtp_account_id)
            .run();
        db.prepare("DELETE FROM auto_reply_account_rules WHERE smtp_account_id = ?1").bind(1, in.smtp_account_id).run();
    } catch (const storage::SqliteError& e) {
        throw UserError(e.what());
    }
    if (enabled) {
        const bool agents = in.mode == "ai";
        const std::string sql =
            agents ? "INSERT INTO auto_reply_account_agents (smtp_account_id, agent_id, priority) VALUES (?1, ?2, ?3)"
                   : "INSERT INTO auto_reply_account_rules (smtp_account_id, rule_id, priority) VALUES (?1, ?2, ?3)";
        or_fail(agents ? "Unable to assign an AI agent: " : "Unable to assign an auto-reply rule: ", [&] {
            // The position in the list becomes the priority: ids {7, 3} are stored as 7 with
            // priority 0 and 3 with priority 1, and the listing sorts by it.
            for (std::size_t i = 0; i < workers.size(); ++i)
                db.prepare(sql).bind_all(in.smtp_account_id, workers[i], static_cast<std::int64_t>(i)).run();
        });
    }
    or_fail("Unable to finish the auto-reply assignment: ", [&] { tx->commit(); });
}

// Worker ids of every account by priority: account id to ids.
std::map<std::int64_t, std::vector<std::int64_t>> workers_by_account(storage::Connection& db, std::string_view sql) {
    // The query must yield the account id first and the worker id second. Ids are appended as the
    // rows arrive, so the order within an account is whatever the query's ORDER BY gives.
    try {
        auto s = db.prepare(sql);
        std::map<std::int64_t, std::vector<std::int64_t>> out;
        while (s.step())
            out[s.column<std::int64_t>(0)].push_back(s.column<std::int64_t>(1));
        return out;
    } catch (const storage::SqliteError& e) {
        throw UserError(e.what());
    }
}

} // namespace

void save_auto_reply_assignment(const std::filesystem::path& database,
                                const records::SaveAutoReplyAssignmentInput& in) {
    if (in.mode != "ai" && in.mode != "rule" && in.mode != "off")
        throw UserError("Select AI, rule-based, or off for this account.");
    // Mode "off" wins over the flag: enabled = true with "off" is stored as disabled and needs no
    // workers.
    const bool enabled = in.enabled && in.mode != "off";
    if (enabled && in.mode == "ai" && in.agent_ids.empty())
        throw UserError("Select at least one AI agent for this account.");
    if (enabled && in.mode == "rule" && in.rule_ids.empty())
        throw UserError("Select at least one rule for this account.");
    auto db = storage::open_database(database);
    check_receive_account(db, in.smtp_account_id);
    // With "off" this picks the rule ids. They are not stored then, but a duplicate among them is
    // still refused below.
    const std::vector<std::int64_t>& workers = in.mode == "ai" ? in.agent_ids : in.rule_ids;
    // A set drops repeats, so {4, 9, 4} shrinks to 2 entries against 3 and is refused.
    if (std::set<std::int64_t>(workers.begin(), workers.end()).size() != workers.size())
        throw UserError("The same auto-reply worker cannot be assigned more than once.");
    // Skipped for a switched-off save, so an account can be turned off even after its workers were
    // disabled or deleted.
    if (enabled) check_workers_enabled(db, in.mode, workers);
    write_assignment(db, in, enabled, workers);
}

std::vector<records::AutoReplyAssignment> list_auto_reply_assignments(const std::filesystem::path& database) {
    auto db = storage::open_database(database);
    // The left join keeps accounts that were never configured, and COALESCE shows them as "off"
    // and disabled. The inner join leaves out accounts without IMAP settings.
    auto assignments = storage::read_rows(
        db,
        "SELECT a.id AS smtp_account_id, a.name AS account_name, a.from_email AS account_email, "
        "COALESCE(s.mode, 'off') AS mode, COALESCE(s.enabled, 0) AS enabled "
        "FROM smtp_accounts a JOIN imap_accounts i ON i.smtp_account_id = a.id "
        "LEFT JOIN auto_reply_account_settings s ON s.smtp_account_id = a.id ORDER BY i.sort_order, a.name",
        {"Unable to prepare auto-reply account assignments: ", "Unable to read auto-reply account assignments: ",
         "Unable to read an auto-reply account: "},
        [](const storage::Row& row) { return records::AutoReplyAssignment::record_spec().read_row(row); });
    auto agents = workers_by_account(db, "SELECT smtp_account_id, agent_id FROM auto_reply_account_agents "
                                         "ORDER BY smtp_account_id, priority, agent_id");
    auto rules = workers_by_account(db, "SELECT smtp_account_id, rule_id FROM auto_reply_account_rules "
                                        "ORDER BY smtp_account_id, priority, rule_id");
    for (auto& a : assignments) {
        // Indexing the map creates an empty list for an account without workers, so no lookup can
        // fail.
        a.agent_ids = std::move(agents[a.smtp_account_id]);
        a.rule_ids = std::move(rules[a.smtp_account_id]);
    }
    return assignments;
}

} // namespace quill::autoreply
