/*
 * Reads the suppressions table newest first, as records or directly as JSON text, and adds or
 * deletes its rows. Both ways of adding normalise the address and then go through add_normalised,
 * which checks its syntax, derives the scope and writes the row in one transaction. Each operation
 * opens its own connection, and a bulk add opens one per address, so addresses saved before a
 * failure stay saved.
 */
#include "contacts/suppressions.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "contacts/email_lists.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

// Entries added within one second (an import) come latest first; the created_at index gives this order.
constexpr std::string_view kListSql =
    "SELECT id, email, scope, list_id, reason, created_at FROM suppressions ORDER BY created_at DESC, id DESC";
constexpr storage::ListFailures kListFailures{
    "Unable to prepare suppressions: ", "Unable to read suppressions: ", "Unable to read a suppression: "};

records::Suppression map_suppression_row(const storage::Row& row) {
    return records::Suppression::record_spec().read_row(row);
}

// The row that holds the suppression after the write: the existing rows of the address, scope and list get the new
// reason (the unique constraint treats the null list of global rows as distinct, so they are looked up here),
// otherwise a row is added. One transaction, so two adds at once cannot both insert.
std::int64_t write_suppression(storage::Connection& db, const records::Suppression& s) {
    storage::Transaction tx(db);
    // IS is needed for the null list of a global suppression: in SQL, NULL = NULL is not true, so
    // "=" would never find the existing row and each repeat would add another.
    db.prepare("UPDATE suppressions SET reason = ?4 WHERE email = ?1 AND scope = ?2 AND list_id IS ?3")
        .bind_all(s.email, s.scope, s.list_id, s.reason)
        .run();
    std::int64_t id = 0;
    // SQLite counts the rows an UPDATE matches, even when the new reason equals the old one, so
    // zero means that no such suppression exists.
    if (db.changes() == 0) {
        db.prepare("INSERT INTO suppressions (email, scope, list_id, reason) VALUES (?1, ?2, ?3, ?4)")
            .bind_all(s.email, s.scope, s.list_id, s.reason)
            .run();
        id = db.last_insert_rowid();
    } else {
        // An UPDATE does not set last_insert_rowid, so the id is looked up. Several global rows of
        // one address may match; all got the reason, and the lowest id stands for them.
        auto existing =
            db.prepare("SELECT MIN(id) FROM suppressions WHERE email = ?1 AND scope = ?2 AND list_id IS ?3");
        existing.bind_all(s.email, s.scope, s.list_id);
        existing.step();
        id = existing.column<std::int64_t>(0);
    }
    tx.commit();
    return id;
}

records::Suppression add_normalised(const core::AppState& state, std::string email, std::optional<std::int64_t> list_id,
                                    std::string_view reason) {
    // The address proper only: a display form would never match the contact it names.
    if (!mail::has_valid_address_syntax(email, mail::AddressForm::address_only))
        throw commands::UserError("Enter a valid email address to suppress.");
    // Scope follows from whether a list is given: list 7 stores "list" with 7, no list stores
    // "global" with null. The look-up in write_suppression compares both columns, so they must
    // agree.
    records::Suppression s;
    s.email = std::move(email);
    s.scope = list_id ? "list" : "global";
    s.list_id = list_id;
    s.reason = std::string(text::trim_white_space(reason));
    auto db = storage::open_database(state.database_path);
    try {
        s.id = write_suppression(db, s);
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to save the suppression: ", e.what());
    }
    s.created_at = core::rfc3339_utc(std::chrono::system_clock::now());
    return s;
}

} // namespace

std::vector<records::Suppression> list_suppressions(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    return storage::read_rows(db, kListSql, kListFailures, map_suppression_row);
}

// Writes each row into the reply as it is stepped, without building records. A failure part-way
// throws, so an unfinished array is never answered.
commands::JsonText list_suppressions_json(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    auto query = storage::prepare_list(db, kListSql, kListFailures);
    const storage::Row row(query);
    const auto& spec = records::Suppression::record_spec();
    commands::JsonText reply;
    commands::JsonWriter w(reply.text);
    w.begin_array();
    // Picks the message: a failure before the first row concerns the whole list, a later one a
    // single row.
    bool started = false;
    try {
        // The columns are the same for each row, so their positions are resolved once.
        const auto positions = spec.column_positions(row);
        while (query.step()) {
            started = true;
            spec.write_row(w, row, positions);
        }
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure(started ? kListFailures.row : kListFailures.run, e.what());
    }
    w.end_array();
    return reply;
}

records::Suppression add_suppression(const core::AppState& state, const records::SuppressionInput& input) {
    return add_normalised(state, mail::normalize_email_address(input.email), input.list_id, input.reason);
}

std::vector<records::Suppression> bulk_add_suppressions(const core::AppState& state,
                                                        const records::BulkSuppressionInput& input) {
    if (input.emails.empty()) throw commands::UserError("Select at least one contact to suppress.");
    std::vector<records::Suppression> added;
    std::set<std::string> seen;
    for (const auto& email : input.emails) {
        std::string normalised = mail::normalize_email_address(email);
        if (normalised.empty() || !seen.insert(normalised).second) continue;
        added.push_back(add_normalised(state, std::move(normalised), input.list_id, input.reason));
    }
    return added;
}

void delete_suppression(const core::AppState& state, std::int64_t suppression_id) {
    auto db = storage::open_database(state.database_path);
    try {
        // Matches by id alone, so suppressions of the same address under other ids stay.
        db.prepare("DELETE FROM suppressions WHERE id = ?1").bind(1, suppression_id).run();
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to delete the suppression: ", e.what());
    }
}

} // namespace quill::contacts
