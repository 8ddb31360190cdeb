/*
 * Applies one change to many contacts: new field values, deletion, or archiving and restoring.
 * Each of these operations refuses unusable input first, then opens its own connection and
 * transaction, walks the distinct ids with prepared statements, commits, and starts the contact
 * sync once the connection is closed. The bulk update first turns its input into a list of checked
 * column assignments, which both shapes the SQL and supplies the values to bind. Small helpers
 * wrap the shared steps so that a storage error reaches the user with the step or contact it
 * concerns.
 */
#include "contacts/bulk_changes.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "commands/errors.h"
#include "contacts/custom_fields.h"
#include "contacts/field_rules.h"
#include "contacts/follow_ups.h"
#include "core/text.h"
#include "records/stored_json.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;
using storage::storage_failure;

// One column a bulk update writes, with its value.
struct Assignment {
    // A view, so it must point to text that outlives the list, as the literals in
    // checked_assignments do. update_sql puts it into the statement as it stands, while the value
    // is bound as a parameter.
    std::string_view column;
    std::string value;
};

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

// Looks only at the shape of the input, so it needs no database. One badly formed key refuses the
// whole call.
void check_custom_keys(const nlohmann::json& values) {
    if (!values.is_object()) throw UserError("Custom personalization values must be an object.");
    if (values.empty()) throw UserError("Add at least one custom personalization value.");
    for (const auto& [key, value] : values.items()) {
        try {
            validate_field_key(key);
        } catch (const UserError&) {
            // Replaces the key check's own error, because many keys pass through here and the user
            // has to learn which one failed.
            throw UserError("Custom field \"" + key +
                            "\" must start with a letter and contain only letters, numbers, or underscores.");
        }
    }
}

// A name and its code are written together, checked by the same rule as a single save, so a new country never keeps the
// old country's code. A side left out counts as empty.
void add_name_and_code(std::vector<Assignment>& out, std::string_view label, std::string_view name_column,
                       std::string_view code_column, const std::optional<std::string>& name,
                       const std::optional<std::string>& code, bool lower_code) {
    // With neither side given both columns stay as they are; one side is enough to write both.
    // Given only the name Japan, the check receives an empty code, and its result overwrites
    // country_code.
    if (!name && !code) return;
    std::string checked = validate_name_and_code(label, name.value_or(""), code.value_or(""));
    if (lower_code) checked = text::fold_ascii_lower(checked);
    out.push_back({name_column, trimmed(name.value_or(""))});
    out.push_back({code_column, std::move(checked)});
}

// The columns to write, every value through the rules a single save applies.
std::vector<Assignment> checked_assignments(const records::BulkUpdateContactsInput& input) {
    // The order of the pushes decides the parameter numbers: update_sql numbers the entries from
    // ?2, and bulk_update_contacts binds them in the same walk.
    std::vector<Assignment> out;
    add_name_and_code(out, "Country", "country", "country_code", input.country, input.country_code, false);
    add_name_and_code(out, "Language", "language", "language_code", input.language, input.language_code, true);
    // An absent value leaves its column untouched, while a blank one is written as an empty string
    // and so clears it.
    const auto plain = [&](std::string_view column, const std::optional<std::string>& value) {
        if (value) out.push_back({column, trimmed(*value)});
    };
    plain("company", input.company);
    plain("job_title", input.job_title);
    if (input.currency) out.push_back({"currency", validate_currency(*input.currency)});
    plain("lead_source", input.lead_source);
    if (input.consent) out.push_back({"consent", parse_consent(*input.consent)});
    plain("product", input.product);
    plain("purpose", input.purpose);
    plain("consent_source", input.consent_source);
    // Not checked here: bulk_update_contacts has already limited it to subscribed or unsubscribed.
    if (input.status) out.push_back({"status", *input.status});
    return out;
}

// The UPDATE of one contact: ?1 is the id, the assignments follow from ?2, then the merged custom values.
std::string update_sql(const std::vector<Assignment>& assignments, bool with_custom_values) {
    // For company and consent with custom values, the text sets company = ?2, consent = ?3 and
    // custom_fields = ?4. Each piece ends in a comma, which works because updated_at always
    // follows.
    std::string sql = "UPDATE contacts SET ";
    bool consent_changes = false;
    int n = 1;
    for (const auto& a : assignments) {
        sql += std::string(a.column) + " = ?" + std::to_string(++n) + ", ";
        if (a.column == "consent" || a.column == "consent_source") consent_changes = true;
    }
    if (with_custom_values) sql += "custom_fields = ?" + std::to_string(++n) + ", ";
    // The consent time follows the consent: it moves only for a contact whose consent or source really changes.
    if (consent_changes) {
        // This second walk also starts at 1, so each assignment gets the number it got above and
        // one bound value serves both places: consent at ?3 yields "consent IS NOT ?3". SQLite
        // evaluates the right-hand sides against the old row, so the test sees the stored consent.
        // IS NOT also holds for a stored NULL, where a plain inequality would give NULL and leave
        // the time unmoved.
        std::string changed;
        n = 1;
        for (const auto& a : assignments) {
            ++n;
            if (a.column != "consent" && a.column != "consent_source") continue;
            if (!changed.empty()) changed += " OR ";
            changed += std::string(a.column) + " IS NOT ?" + std::to_string(n);
        }
        // The CASE goes in front by cutting off the opening words and writing them again, so the
        // literal here, the one measured below and the one that starts the text must stay
        // identical.
        sql = "UPDATE contacts SET consent_at = CASE WHEN " + changed +
              " THEN CURRENT_TIMESTAMP ELSE consent_at END, " +
              sql.substr(std::string_view("UPDATE contacts SET ").size());
    }
    // Because updated_at is set on each matched row, a contact that already had these values still
    // counts as updated.
    return sql + "updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND status <> 'deleted'";
}

// The contact's stored values with the given ones set over them, or none for a deleted or unknown contact.
std::optional<std::string> merged_custom_values(storage::Statement& read, std::int64_t id,
                                                const nlohmann::json& given) {
    try {
        read.reset();
        read.bind(1, id);
        if (!read.step()) return std::nullopt;
        auto stored = records::parse_stored_json(read.column<std::string>(0));
        // Stored text that does not parse, or is not an object, gives way to an empty object, so
        // one bad row does not fail the batch.
        nlohmann::json merged = stored && stored->is_object() ? std::move(*stored) : nlohmann::json::object();
        // Stored {"a":1,"b":2} with given {"b":3,"c":4} becomes {"a":1,"b":3,"c":4}: keys that are
        // not given survive.
        for (const auto& [key, value] : given.items())
            merged[key] = value;
        return merged.dump();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read custom values for contact " + std::to_string(id) + ": ", e.what());
    }
}

// Callers declare the result after their connection, so that the transaction is destroyed before
// the connection it works on.
storage::Transaction begin(storage::Connection& db, std::string_view failure) {
    try {
        return storage::Transaction(db);
    } catch (const storage::SqliteError& e) {
        throw storage_failure(failure, e.what());
    }
}

// Works on the caller's connection, so the stopped deliveries belong to the same transaction as
// the contact change and are committed with it.
void stop_queued_mail(storage::Connection& db, std::int64_t id, DeliveryStopCause cause) {
    try {
        suppress_pending_deliveries_for_contact(db, id, cause);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to stop queued mail for contact " + std::to_string(id) + ": ", e.what());
    }
}

void commit(storage::Transaction& tx, std::string_view failure) {
    try {
        tx.commit();
    } catch (const storage::SqliteError& e) {
        throw storage_failure(failure, e.what());
    }
}

} // namespace

// The vector keeps the order and the set finds repeats: 7, 3, 7 gives 7, 3.
std::vector<std::int64_t> distinct_ids(const std::vector<std::int64_t>& ids) {
    std::vector<std::int64_t> out;
    std::unordered_set<std::int64_t> seen;
    for (const auto id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

std::uint64_t bulk_update_contacts(const core::AppState& state, const records::BulkUpdateContactsInput& input) {
    if (input.contact_ids.empty()) throw UserError("Select at least one contact to update.");
    if (input.status && *input.status != "subscribed" && *input.status != "unsubscribed")
        throw UserError("The contact status must be subscribed or unsubscribed.");
    const bool any_text = input.country || input.country_code || input.company || input.job_title || input.language ||
                          input.language_code || input.currency || input.lead_source || input.consent ||
                          input.product || input.purpose || input.consent_source;
    if (!any_text && !input.status && !input.custom_fields)
        throw UserError("Choose at least one contact field to update.");
    if (input.custom_fields) check_custom_keys(*input.custom_fields);
    // The checks that can refuse a value finish before the transaction below opens, so a refusal
    // writes nothing.
    const auto assignments = checked_assignments(input);
    // Values of active fields take the form of their type, as a single save stores them; others are dropped.
    std::optional<nlohmann::json> custom_values;
    if (input.custom_fields)
        custom_values = validate_custom_values(*input.custom_fields, list_contact_custom_fields(state, false));
    // Consent is parsed again so that the test sees the form that will be stored, not the raw
    // input.
    const bool ineligible = (input.status && *input.status != "subscribed") ||
                            (input.consent && parse_consent(*input.consent) == "opt_out");

    std::uint64_t total = 0;
    {
        auto db = storage::open_database(state.database_path);
        auto tx = begin(db, "Unable to start the bulk contact update: ");
        auto read = db.prepare("SELECT custom_fields FROM contacts WHERE id = ?1 AND status <> 'deleted'");
        // Prepared once for all ids. The custom column is in the text exactly when custom_values
        // is set, even if that object is empty, so the loop has to bind it for each contact it
        // updates.
        auto update = db.prepare(update_sql(assignments, custom_values.has_value()));
        for (const auto id : distinct_ids(input.contact_ids)) {
            std::optional<std::string> merged;
            if (custom_values) {
                merged = merged_custom_values(read, id, *custom_values);
                // A deleted or unknown contact leaves here, before the update, the count and the
                // stopping of mail.
                if (!merged) continue;
            }
            try {
                update.reset();
                int n = 1;
                update.bind(1, id);
                // Follows the numbering of update_sql: the id is ?1, the assignments start at ?2
                // and the custom values come last. After the check above, merged is set whenever
                // custom_values is, so no parameter stays unbound.
                for (const auto& a : assignments)
                    update.bind(++n, a.value);
                if (merged) update.bind(++n, *merged);
                update.run();
                // Without custom values a deleted or unknown id gets this far, but it matches no
                // row and adds 0.
                total += static_cast<std::uint64_t>(db.changes());
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to update contact " + std::to_string(id) + ": ", e.what());
            }
            if (ineligible) stop_queued_mail(db, id, DeliveryStopCause::contact_ineligible);
        }
        commit(tx, "Unable to commit the bulk contact update: ");
    }
    run_contact_sync_quietly(state.database_path);
    return total;
}

std::uint64_t delete_contacts(const core::AppState& state, const std::vector<std::int64_t>& contact_ids) {
    if (contact_ids.empty()) throw UserError("Select at least one contact to delete.");
    std::uint64_t total = 0;
    {
        auto db = storage::open_database(state.database_path);
        auto tx = begin(db, "Unable to start deleting contacts: ");
        auto leave = db.prepare("DELETE FROM list_contacts WHERE contact_id = ?1");
        // The row itself stays and only its status changes. The status test keeps a second
        // deletion from moving updated_at or being counted.
        auto mark = db.prepare("UPDATE contacts SET status = 'deleted', updated_at = CURRENT_TIMESTAMP WHERE id = ?1 "
                               "AND status <> 'deleted'");
        // For ids 4, 4 and 9, with 9 already deleted, the loop visits 4 and 9; the mark changes
        // one row and then none, so the answer is 1.
        for (const auto id : distinct_ids(contact_ids)) {
            stop_queued_mail(db, id, DeliveryStopCause::contact_deleted);
            try {
                leave.reset();
                leave.bind(1, id).run();
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to remove contact " + std::to_string(id) + " from lists: ", e.what());
            }
            try {
                mark.reset();
                mark.bind(1, id).run();
                // Has to follow the mark directly, since SQLite reports the rows of the latest
                // statement; read after the removal from lists, it would count memberships.
                total += static_cast<std::uint64_t>(db.changes());
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to delete contact " + std::to_string(id) + ": ", e.what());
            }
        }
        commit(tx, "Unable to commit deleted contacts: ");
    }
    run_contact_sync_quietly(state.database_path);
    return total;
}

std::uint64_t set_contacts_archived(const core::AppState& state, const records::SetContactsArchivedInput& input) {
    if (input.contact_ids.empty()) throw UserError("Select at least one contact.");
    std::uint64_t total = 0;
    {
        auto db = storage::open_database(state.database_path);
        auto tx = begin(db, "Unable to start updating contact archives: ");
        // Each direction touches only contacts in the opposite state, so archiving twice keeps the
        // first archive time and counts the contact once.
        auto change = db.prepare(input.archived
                                     ? "UPDATE contacts SET archived_at = CURRENT_TIMESTAMP, updated_at = "
                                       "CURRENT_TIMESTAMP WHERE id = ?1 AND status <> 'deleted' AND archived_at IS NULL"
                                     : "UPDATE contacts SET archived_at = NULL, updated_at = CURRENT_TIMESTAMP WHERE "
                                       "id = ?1 AND status <> 'deleted' AND archived_at IS NOT NULL");
        for (const auto id : distinct_ids(input.contact_ids)) {
            // Restoring skips this step and queues nothing again, so this function does not bring
            // back deliveries that archiving stopped.
            if (input.archived) stop_queued_mail(db, id, DeliveryStopCause::contact_archived);
            try {
                change.reset();
                change.bind(1, id).run();
                total += static_cast<std::uint64_t>(db.changes());
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to update contact " + std::to_string(id) + ": ", e.what());
            }
        }
        commit(tx, "Unable to commit contact archive changes: ");
    }
    run_contact_sync_quietly(state.database_path);
    return total;
}

} // namespace quill::contacts
