/*
 * Builds the work list of one auto-reply pass from the database. read_pass_settings comes first,
 * since its two values are bound into the query that read_pending_messages runs; each function
 * opens its own connection. A settings failure is absorbed and gives the narrowest pass, while a
 * failure to list the messages throws and so ends the pass. The query does all the choosing, and
 * read_pending only moves a chosen row into a PendingMessage.
 */
#include "autoreply/pending_query.h"

#include <algorithm>

#include "autoreply/history.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::autoreply {

namespace {

// The sender's language comes from the most recently updated live contact; both it and the own-account test
// compare lower(trim(email)), which idx_contacts_email_normalized serves. idx_incoming_emails_received serves the
// order, so the scan stops after 25 rows.
constexpr std::string_view kPendingQuery =
    "SELECT m.id, m.smtp_account_id, m.sender_name, m.sender_email, m.subject, m.text_body, m.html_body, "
    "m.auto_submitted, m.precedence, m.return_path, m.list_id, m.list_unsubscribe, m.auto_response_suppress, "
    "m.message_id, m.reference_ids, "
    "COALESCE((SELECT c.language_code FROM contacts c WHERE lower(trim(c.email)) = lower(trim(m.sender_email)) "
    "AND c.status <> 'deleted' AND c.archived_at IS NULL ORDER BY c.updated_at DESC LIMIT 1), '') AS language, "
    "EXISTS (SELECT 1 FROM unsubscribe_events u WHERE u.incoming_email_id = m.id) AS unsubscribe_requested "
    "FROM incoming_emails m "
    "JOIN auto_reply_account_settings s ON s.smtp_account_id = m.smtp_account_id "
    "LEFT JOIN auto_reply_history h ON h.incoming_email_id = m.id "
    "WHERE s.enabled = 1 AND s.mode <> 'off' AND m.local_folder NOT IN ('sent', 'drafts', 'spam', 'trash') "
    "AND NOT EXISTS (SELECT 1 FROM blocked_inbox_senders b WHERE b.email = lower(m.sender_email)) "
    "AND NOT EXISTS (SELECT 1 FROM smtp_accounts a WHERE lower(a.from_email) = lower(m.sender_email) "
    "OR lower(a.username) = lower(m.sender_email)) "
    "AND (h.id IS NULL OR (h.attempt_count < ?3 AND ((h.status = 'failed' AND h.error_kind = 'transient' AND "
    "(h.next_attempt_at IS NULL OR h.next_attempt_at <= CURRENT_TIMESTAMP)) OR (h.status = 'processing' AND "
    "COALESCE(h.processing_started_at, h.created_at) <= datetime('now', ?4))))) "
    "AND (h.id IS NOT NULL OR ?1 = 1 OR (m.received_at >= ?2 AND m.cached_at >= s.activated_at)) "
    "ORDER BY m.received_at, m.id LIMIT 25";

// Values are fetched by column name, so the names must stay equal to those kPendingQuery selects,
// including its aliases language and unsubscribe_requested. The order of the columns does not
// matter.
PendingMessage read_pending(const storage::Row& row) {
    PendingMessage m;
    m.id = row.get<std::int64_t>("id");
    m.smtp_account_id = row.get<std::int64_t>("smtp_account_id");
    m.sender_name = row.get<std::string>("sender_name");
    m.sender_email = row.get<std::string>("sender_email");
    m.subject = row.get<std::string>("subject");
    m.text_body = row.get<std::string>("text_body");
    m.html_body = row.get<std::string>("html_body");
    m.auto_submitted = row.get<std::string>("auto_submitted");
    m.precedence = row.get<std::string>("precedence");
    m.return_path = row.get<std::string>("return_path");
    m.list_id = row.get<std::string>("list_id");
    m.list_unsubscribe = row.get<std::string>("list_unsubscribe");
    m.auto_response_suppress = row.get<std::string>("auto_response_suppress");
    m.message_id = row.get<std::string>("message_id");
    m.reference_ids = row.get<std::string>("reference_ids");
    m.language = row.get<std::string>("language");
    m.unsubscribe_requested = row.get<bool>("unsubscribe_requested");
    return m;
}

} // namespace

PassSettings read_pass_settings(const std::filesystem::path& database) {
    try {
        auto db = storage::open_database(database);
        auto s = db.prepare("SELECT auto_reply_process_existing_on_startup, max_retry_attempts FROM settings "
                            "WHERE id = 1");
        // Without row 1 the pass runs on the defaults, the same as after a failed read.
        if (!s.step()) return {};
        return {s.column<std::int64_t>(0) != 0, attempt_cap(s.column<std::int64_t>(1))};
    } catch (const std::exception&) {
        // The failure is not reported. The defaults leave out older mail without history, and with
        // a cap of 1 the test attempt_count < 1 keeps a message that already had one failed
        // attempt from being retried.
        return {};
    }
}

std::vector<PendingMessage> read_pending_messages(const std::filesystem::path& database, const std::string& launched_at,
                                                  const PassSettings& settings) {
    auto db = storage::open_database(database);
    const storage::ListFailures failures{
        "Unable to prepare pending auto replies: ", "Unable to read pending auto replies: ",
        "Unable to read a pending auto reply: "};
    auto query = storage::prepare_list(db, kPendingQuery, failures);
    try {
        // The values go to ?1 to ?4 in this order. With a cap of 3, a due message with 2 attempts
        // is taken and one with 3 is not. The start time limits only messages without a history
        // row, so a due retry received before the launch is still taken. It is compared with
        // received_at without any date conversion, so both need the same text format. The claim
        // age is a modifier for SQLite's datetime.
        query.bind_all(settings.process_existing ? 1 : 0, launched_at, settings.attempt_cap, kAbandonedClaimAge);
    } catch (const storage::SqliteError& e) {
        // A failed bind is reported with the sentence for running the query, since the statement
        // was already prepared.
        throw storage::storage_failure(failures.run, e.what());
    }
    return storage::read_rows(query, failures, read_pending);
}

} // namespace quill::autoreply
