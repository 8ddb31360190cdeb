/*
 * Lists and creates email lists and moves contacts between them, with one connection opened per
 * call. The listing takes its numbers from email_list_counts instead of counting members. A move
 * runs in one transaction: it checks the destination, then strips each live contact of its
 * memberships and adds the new one, so a failure part way does not leave contacts without a list.
 */
#include "contacts/email_lists.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <set>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

// The member counts are kept in step with every membership and contact change (storage/contact_summaries.h); a
// member counts as mailable under the same rule as campaign queueing and the dashboard: subscribed, not archived,
// not opted out, with an address whose verification did not rule it out. Suppressions are not consulted.
constexpr std::string_view kListsWithCounts =
    "SELECT l.id, l.name, l.purpose, coalesce(n.contact_count, 0) AS contact_count, "
    "coalesce(n.active_count, 0) AS active_count, l.created_at "
    "FROM email_lists l LEFT JOIN email_list_counts n ON n.list_id = l.id "
    "ORDER BY l.created_at DESC, l.id DESC";

records::EmailList map_email_list_row(const storage::Row& row) {
    return records::EmailList::record_spec().read_row(row);
}

} // namespace

std::vector<records::EmailList> list_email_lists(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    // A list with no row in email_list_counts still appears, with both counts 0, thanks to the
    // LEFT JOIN and coalesce.
    return storage::read_rows(
        db, kListsWithCounts,
        {"Unable to prepare email lists: ", "Unable to read email lists: ", "Unable to read an email list: "},
        map_email_list_row);
}

records::EmailList create_email_list(const core::AppState& state, const records::CreateEmailListInput& input) {
    records::EmailList list;
    list.name = std::string(text::trim_white_space(input.name));
    list.purpose = std::string(text::trim_white_space(input.purpose));
    if (list.name.empty()) throw commands::UserError("List name is required.");
    auto db = storage::open_database(state.database_path);
    try {
        db.prepare("INSERT INTO email_lists (name, purpose) VALUES (?1, ?2)").bind_all(list.name, list.purpose).run();
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to create the email list: ", e.what());
    }
    list.id = db.last_insert_rowid();
    // The INSERT passes no time and the row is not read back, so this is the process clock just
    // after the insert, not the stored created_at.
    list.created_at = core::rfc3339_utc(std::chrono::system_clock::now());
    return list;
}

namespace {

// Reuses the caller's statement for every id. The reset comes first because the previous call may
// have left it standing on a row, and SQLite would then refuse the new binding.
bool is_movable(storage::Statement& check, std::int64_t id) {
    try {
        check.reset();
        check.bind(1, id);
        return check.step();
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to validate contact " + std::to_string(id) + ": ", e.what());
    }
}

} // namespace

std::uint64_t move_contacts_to_list(const core::AppState& state, const records::MoveContactsToListInput& input) {
    // The set drops repeated ids, so a contact is moved and counted once: {7, 3, 7} is handled as
    // 3, then 7.
    const std::set<std::int64_t> ids(input.contact_ids.begin(), input.contact_ids.end());
    if (ids.empty()) throw commands::UserError("Select at least one contact to move.");
    auto db = storage::open_database(state.database_path);
    std::optional<storage::Transaction> tx;
    try {
        tx.emplace(db);
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to start moving the contacts: ", e.what());
    }
    bool exists = false;
    try {
        auto query = db.prepare("SELECT EXISTS(SELECT 1 FROM email_lists WHERE id = ?1)");
        query.bind(1, input.list_id);
        // SELECT EXISTS yields exactly one row, 0 or 1, so the answer of step() needs no test.
        // Asking inside the transaction keeps the destination from being deleted by another
        // connection before the inserts.
        query.step();
        exists = query.column<bool>(0);
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to validate the destination email list: ", e.what());
    }
    if (!exists) throw commands::UserError("The destination email list no longer exists.");

    auto check = db.prepare("SELECT 1 FROM contacts WHERE id = ?1 AND status <> 'deleted' AND archived_at IS NULL");
    auto leave = db.prepare("DELETE FROM list_contacts WHERE contact_id = ?1");
    auto join = db.prepare("INSERT INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)");
    std::uint64_t moved = 0;
    for (const auto id : ids) {
        // Unknown, deleted and archived contacts are passed over without an error and keep their
        // lists, so the answer can be lower than the number of ids given.
        if (!is_movable(check, id)) continue;
        try {
            // Must run before the insert. It removes a membership of the destination as well, so a
            // contact already there is joined afresh without a duplicate and still counts as
            // moved.
            leave.reset();
            leave.bind(1, id).run();
        } catch (const storage::SqliteError& e) {
            throw storage::storage_failure(
                "Unable to remove contact " + std::to_string(id) + " from its current lists: ", e.what());
        }
        try {
            join.reset();
            join.bind_all(input.list_id, id).run();
        } catch (const storage::SqliteError& e) {
            throw storage::storage_failure(
                "Unable to move contact " + std::to_string(id) + " to the destination list: ", e.what());
        }
        ++moved;
    }
    try {
        tx->commit();
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to commit the contact move: ", e.what());
    }
    return moved;
}

} // namespace quill::contacts
