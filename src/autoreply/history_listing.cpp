/*
 * Reads the newest history rows for display, joined with the account name and the name of the
 * agent or rule. The limit is brought into range first, then read_entry turns a row into an entry
 * and decodes its attachment names from JSON.
 */
#include "autoreply/history_listing.h"

#include <algorithm>

#include "commands/arg_reader.h"
#include "records/stored_json.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::autoreply {

namespace {

constexpr storage::ListFailures kFailures{
    "Unable to prepare auto-reply history: ", "Unable to read auto-reply history: ",
    "Unable to read an auto-reply history item: "};

// The stored names, or none at all when the text is not an array of strings.
std::vector<std::string> stored_attachment_names(const std::string& stored) {
    const auto parsed = records::parse_stored_json(stored);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> names;
    for (const auto& name : *parsed) {
        // One element that is not a string discards the names already collected: ["a.pdf", 3]
        // gives an empty list, not "a.pdf".
        if (!name.is_string()) return {};
        names.push_back(name.get<std::string>());
    }
    return names;
}

records::AutoReplyHistoryEntry read_entry(const storage::Row& row) {
    auto e = records::AutoReplyHistoryEntry::record_spec().read_row(row);
    // The names are stored as JSON text in one column, so they are decoded here after the record's
    // own fields are read.
    e.attachment_names = stored_attachment_names(row.get<std::string>("attachment_names_json"));
    return e;
}

} // namespace

std::int64_t history_limit(std::optional<std::int64_t> requested) {
    if (!requested) return 500;
    // A request of 0 or -1 becomes 1, and 5000 becomes 2000. SQLite takes a negative LIMIT as no
    // limit at all, so the lower bound matters.
    return std::clamp<std::int64_t>(*requested, 1, 2000);
}

std::vector<records::AutoReplyHistoryEntry> list_auto_reply_history(const std::filesystem::path& database,
                                                                    std::optional<std::int64_t> limit) {
    auto db = storage::open_database(database);
    auto query = storage::prepare_list(
        db,
        "SELECT h.id, h.incoming_email_id, a.name AS account_name, h.mode, "
        "COALESCE(g.name, r.name, '') AS worker_name, h.sender_email, h.subject, h.action, h.status, "
        "h.reply_subject, h.detail, h.attachment_names_json, h.created_at, h.sent_at "
        "FROM auto_reply_history h JOIN smtp_accounts a ON a.id = h.smtp_account_id "
        "LEFT JOIN auto_reply_agents g ON g.id = h.agent_id LEFT JOIN auto_reply_rules r ON r.id = h.rule_id "
        "ORDER BY h.id DESC LIMIT ?1",
        kFailures);
    try {
        query.bind(1, history_limit(limit));
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure(kFailures.run, e.what());
    }
    return storage::read_rows(query, kFailures, read_entry);
}

} // namespace quill::autoreply
