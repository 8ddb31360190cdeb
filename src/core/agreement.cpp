/*
 * Reads and writes the accepted version and its time in the single settings row with id 1.
 * Accepting updates that row and then goes through the reading function, so the answer comes from
 * what is stored and not from the argument. SQLite failures in either statement become a UserError
 * with a sentence for that step.
 */
#include "core/agreement.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"
#include "core/url.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::core {

records::AgreementStatus get_agreement_status(const AppState& state, std::string_view version) {
    auto db = storage::open_database(state.database_path);
    const std::string_view asked = trim_unicode_space(version);
    records::AgreementStatus status;
    try {
        auto query = db.prepare("SELECT agreement_version, agreement_accepted_at FROM settings WHERE id = 1");
        const storage::Row row(query);
        // Thrown inside the try, so a missing row is reported with the same sentence as a failed
        // query.
        if (!query.step()) throw storage::SqliteError(0, "the settings row is missing");
        status = records::AgreementStatus::record_spec().read_row(row);
    } catch (const storage::SqliteError& e) {
        throw commands::UserError("Unable to read the license agreement status: " + std::string(e.what()));
    }
    // With "2.0" stored, " 2.0 " is accepted and "2.1" is not; a null version or a null time also
    // means not accepted.
    status.accepted = status.accepted_version && *status.accepted_version == asked && status.accepted_at;
    return status;
}

records::AgreementStatus accept_agreement(const AppState& state, std::string_view version) {
    const std::string trimmed(trim_unicode_space(version));
    if (trimmed.empty()) throw commands::UserError("The agreement version is required.");
    {
        // The inner block ends the use of this connection before the status read opens its own. An
        // UPDATE that matches no row is no SQL error; that read then reports the missing row.
        auto db = storage::open_database(state.database_path);
        try {
            db.prepare("UPDATE settings SET agreement_version = ?1, agreement_accepted_at = CURRENT_TIMESTAMP, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = 1")
                .bind(1, trimmed)
                .run();
        } catch (const storage::SqliteError& e) {
            throw commands::UserError("Unable to record agreement acceptance: " + std::string(e.what()));
        }
    }
    return get_agreement_status(state, trimmed);
}

} // namespace quill::core
