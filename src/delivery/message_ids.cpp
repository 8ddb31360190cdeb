/*
 * Makes Message-IDs and, for campaign mail, settles which one a delivery uses. The stored id is
 * read first and returned when present; otherwise a candidate is made, written conditionally and
 * the row read again. Failures of these statements are rethrown with a sentence naming the step
 * that failed.
 */
#include "delivery/message_ids.h"

#include "commands/errors.h"
#include "core/text.h"
#include "mail/message_id.h"
#include "storage/database.h"
#include "storage/row.h"
#include "storage/row_helpers.h"
#include "storage/sqlite.h"

namespace quill::delivery {

namespace {

// The same read serves before and after the write, so the caller passes the words that open the
// error sentence. A delivery without a row is an error, not an empty id.
std::string read_stored_id(storage::Connection& db, std::int64_t delivery_id, std::string_view action) {
    try {
        auto query = db.prepare("SELECT outbound_message_id FROM deliveries WHERE id = ?1");
        query.bind(1, delivery_id);
        const storage::Row row(query);
        if (!query.step()) throw storage::no_row();
        return row.get<std::string>("outbound_message_id");
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(std::string(action) + e.what());
    }
}

} // namespace

// Campaign 7 and delivery 42 give an id starting "quillstone.c7.d42."; the random part makes a
// second call for the same delivery give a different id.
std::string campaign_message_id(std::int64_t campaign_id, std::int64_t delivery_id, std::string_view from_email) {
    return "quillstone.c" + std::to_string(campaign_id) + ".d" + std::to_string(delivery_id) + "." +
           mail::random_uuid_v4() + "@" + mail::message_domain(from_email);
}

std::string test_message_id(std::string_view from_email) {
    return "quillstone.test." + mail::random_uuid_v4() + "@" + mail::message_domain(from_email);
}

std::string ensure_outbound_message_id(const std::filesystem::path& database_path, std::int64_t campaign_id,
                                       std::int64_t delivery_id, std::string_view from_email) {
    auto db = storage::open_database(database_path);
    std::string stored = read_stored_id(db, delivery_id, "Unable to read the campaign Message-ID: ");
    if (!text::is_blank(stored)) return stored;
    const std::string made = campaign_message_id(campaign_id, delivery_id, from_email);
    try {
        // If another writer stored an id after the read above, the condition matches no row and
        // that id stays.
        db.prepare("UPDATE deliveries SET outbound_message_id = ?2, updated_at = CURRENT_TIMESTAMP "
                   "WHERE id = ?1 AND outbound_message_id = ''")
            .bind(1, delivery_id)
            .bind(2, made)
            .run();
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(std::string("Unable to save the campaign Message-ID: ") + e.what());
    }
    // The candidate may have lost to another writer, so returning it directly could send mail
    // under an id the row does not hold.
    return read_stored_id(db, delivery_id, "Unable to confirm the campaign Message-ID: ");
}

} // namespace quill::delivery
