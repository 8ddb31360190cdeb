/*
 * Answers each inbox read with its own short-lived connection: open the database, prepare one
 * statement, bind, step, and map the columns through the record specs, so no state is shared
 * between calls. Errors raised after the database is open become a UserError that names the stage
 * that failed, while an error from opening it passes through unchanged. The list and the folder
 * counts spell out the same view filters in two separate SQL texts, so a change to a view's
 * meaning has to be made in both.
 */
#include "inbox/inbox_store.h"

#include <array>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::inbox {

namespace {

using commands::UserError;

// A NULL ?1 matches all accounts, and an empty search arrives as '%%', which skips the LIKE test.
// The CASE handles the three filter views; any other ?4 is compared with the stored folder, so an
// unknown name matches nothing unless a row carries it. datetime() brings times with different
// offsets to UTC before comparing, and the id settles ties so that the order is stable.
constexpr const char* kListSql =
    "SELECT e.id, e.smtp_account_id, s.name AS account_name, s.from_email AS account_email, e.mailbox, e.uid, "
    "e.message_id, e.sender_name, e.sender_email, e.to_line, e.cc_line, e.subject, e.received_at, e.snippet, "
    "e.text_body, e.html_body, e.attachments_json, e.is_read, e.is_starred, e.local_folder, e.is_important, "
    "e.is_pinned FROM incoming_emails e JOIN smtp_accounts s ON s.id = e.smtp_account_id "
    "WHERE (?1 IS NULL OR e.smtp_account_id = ?1) "
    "AND (?2 = '%%' OR lower(e.sender_name || ' ' || e.sender_email || ' ' || e.subject || ' ' || e.snippet) "
    "LIKE ?2) "
    "AND (?3 = 0 OR e.is_read = 0) "
    "AND (CASE ?4 WHEN 'all' THEN e.local_folder NOT IN ('drafts', 'spam', 'trash') "
    "WHEN 'starred' THEN e.is_starred = 1 AND e.local_folder NOT IN ('spam', 'trash') "
    "WHEN 'important' THEN e.is_important = 1 AND e.local_folder NOT IN ('spam', 'trash') "
    "ELSE e.local_folder = ?4 END) "
    "ORDER BY e.is_pinned DESC, datetime(e.received_at) DESC, e.id DESC LIMIT 250";

// Each comparison yields 0 or 1, so SUM counts the rows where it holds: two inbox rows and one
// trash row give inbox 2, trash 1, all_mail 2. SUM over no rows is NULL, which COALESCE turns into
// 0. A starred message is counted under its folder and under starred, so the columns do not add up
// to a total.
constexpr const char* kCountsSql =
    "SELECT COALESCE(SUM(local_folder = 'inbox'), 0) AS inbox, "
    "COALESCE(SUM(is_starred = 1 AND local_folder NOT IN ('spam', 'trash')), 0) AS starred, "
    "COALESCE(SUM(local_folder NOT IN ('drafts', 'spam', 'trash')), 0) AS all_mail, "
    "COALESCE(SUM(local_folder = 'drafts'), 0) AS drafts, "
    "COALESCE(SUM(is_important = 1 AND local_folder NOT IN ('spam', 'trash')), 0) AS important, "
    "COALESCE(SUM(local_folder = 'sent'), 0) AS sent, COALESCE(SUM(local_folder = 'spam'), 0) AS spam, "
    "COALESCE(SUM(local_folder = 'trash'), 0) AS trash "
    "FROM incoming_emails WHERE (?1 IS NULL OR smtp_account_id = ?1)";

// The attachments are stored as one JSON text beside the message's own columns.
records::IncomingEmail read_message(const storage::Row& row) {
    auto m = records::IncomingEmail::record_spec().read_row(row);
    m.attachments = records::incoming_attachments_from_stored(row.get<std::string>("attachments_json"));
    return m;
}

} // namespace

bool is_inbox_folder(const std::string& name) {
    // The comparison is exact, so "Inbox" is not a folder.
    static constexpr std::array<std::string_view, 5> kFolders = {"inbox", "drafts", "sent", "spam", "trash"};
    return std::find(kFolders.begin(), kFolders.end(), name) != kFolders.end();
}

bool is_inbox_view(const std::string& name) {
    return is_inbox_folder(name) || name == "all" || name == "starred" || name == "important";
}

records::IncomingAttachment make_incoming_attachment(const ParsedAttachment& parsed,
                                                     std::optional<std::int64_t> stored_id) {
    records::IncomingAttachment a;
    a.id = stored_id;
    a.filename = parsed.filename;
    a.content_type = parsed.content_type;
    a.size_bytes = static_cast<std::int64_t>(parsed.data.size());
    a.content_id = parsed.content_id;
    a.is_inline = parsed.is_inline;
    // The size comes from the parsed bytes even when nothing was stored; availability depends on
    // the stored id alone.
    a.is_available = stored_id.has_value();
    return a;
}

std::vector<records::IncomingEmail> list_inbox_messages(const std::filesystem::path& database,
                                                        std::optional<std::int64_t> account_id,
                                                        const std::string& search, bool unread_only,
                                                        const std::string& view) {
    auto db = storage::open_database(database);
    // Declared outside the try blocks, so that preparing, binding and stepping can each report
    // their own error on the same statement.
    std::optional<storage::Statement> statement;
    try {
        statement.emplace(db.prepare(kListSql));
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to prepare the inbox: ") + e.what());
    }
    try {
        statement->bind_all(account_id, "%" + search + "%", unread_only ? 1 : 0, view);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read incoming messages: ") + e.what());
    }
    std::vector<records::IncomingEmail> out;
    try {
        while (statement->step())
            out.push_back(read_message(storage::Row(*statement)));
    } catch (const std::exception& e) {
        // One row that cannot be read fails the whole list; the messages gathered before it are
        // discarded.
        throw UserError(std::string("Unable to read an incoming message: ") + e.what());
    }
    return out;
}

records::InboxFolderCounts count_inbox_folders(const std::filesystem::path& database,
                                               std::optional<std::int64_t> account_id) {
    auto db = storage::open_database(database);
    try {
        auto statement = db.prepare(kCountsSql);
        statement.bind_all(account_id);
        // An aggregate without GROUP BY gives exactly one row even for an empty table, so the
        // result of the step needs no check.
        statement.step();
        storage::Row row(statement);
        return records::InboxFolderCounts::record_spec().read_row(row);
    } catch (const std::exception& e) {
        throw UserError(std::string("Unable to count inbox folders: ") + e.what());
    }
}

StoredAttachment read_incoming_attachment(const std::filesystem::path& database, std::int64_t attachment_id) {
    auto db = storage::open_database(database);
    try {
        auto statement = db.prepare("SELECT filename, content_type, data FROM incoming_attachments WHERE id = ?1");
        statement.bind_all(attachment_id);
        if (!statement.step())
            throw UserError("This attachment is not stored locally. Refresh the account and try again.");
        storage::Row row(statement);
        StoredAttachment a;
        a.filename = row.get<std::string>("filename");
        a.content_type = row.get<std::string>("content_type");
        // A NULL blob leaves the data empty instead of failing the read.
        if (!row.is_null("data")) {
            auto blob = row.get<storage::Blob>("data");
            a.data.assign(blob.begin(), blob.end());
        }
        return a;
    } catch (const UserError&) {
        // Passed on as it is; the handler below would otherwise put its own prefix before the "not
        // stored locally" message.
        throw;
    } catch (const std::exception& e) {
        throw UserError(std::string("Unable to read the attachment: ") + e.what());
    }
}

} // namespace quill::inbox
