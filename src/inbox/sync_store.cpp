/*
 * Holds the database side of an IMAP synchronisation: what is known before a mailbox is read, the
 * messages and flags it brought, and the outcome of the pass. Every function opens its own
 * connection, and those that store mail or move the sync position write in a transaction, so a
 * throw leaves before the commit. Cached rows are identified by account, mailbox, uid_validity and
 * uid together. The unsubscribe_checked mark links storing to the catch-up: a message handled in
 * one is not taken up again by the other.
 */
#include "inbox/sync_store.h"

#include "commands/errors.h"
#include "commands/json_writer.h"
#include "core/text.h"
#include "inbox/inbox_store.h"
#include "storage/database.h"
#include "storage/row.h"
#include "unsubscribes/stop_reply.h"

namespace quill::inbox {

namespace {

using commands::UserError;

// An attachment above this size is listed in the message but its bytes are not kept.
constexpr std::size_t kMaxStoredAttachment = 26'214'400;
// How many cached messages one catch-up transaction checks.
constexpr int kCatchUpBatch = 200;

// Runs `body` and returns its value, putting `sentence` before the text of a standard exception. A
// UserError passes unchanged, so a finished sentence from within does not get a second prefix.
template <class F> auto step(const char* sentence, F&& body) {
    try {
        return body();
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserError(std::string(sentence) + e.what());
    }
}

// ?10, the sender's address, is used twice: as a column value and to look for a blocked sender,
// which files the message under 'spam' from the start. The bind order in insert_message must
// follow these numbers.
constexpr const char* kInsertSql =
    "INSERT INTO incoming_emails (smtp_account_id, mailbox, uid, message_id, in_reply_to, reference_ids, "
    "auto_submitted, precedence, sender_name, sender_email, to_line, cc_line, subject, received_at, snippet, "
    "text_body, html_body, attachments_json, is_read, is_starred, uid_validity, return_path, list_id, "
    "list_unsubscribe, auto_response_suppress, local_folder) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
    "?23, ?24, ?25, "
    "CASE WHEN EXISTS (SELECT 1 FROM blocked_inbox_senders blocked WHERE lower(blocked.email) = lower(?10)) "
    "THEN 'spam' ELSE 'inbox' END)";

std::string attachments_text(const std::vector<records::IncomingAttachment>& list) {
    return commands::to_json_text(list);
}

// Expects an open transaction. The attachment list is written without row ids at first, because
// the attachments can only be stored once this row has an id; store_attachments then replaces it.
std::int64_t insert_message(storage::Connection& db, const SyncTarget& target, const ParsedMessage& m) {
    std::vector<records::IncomingAttachment> provisional;
    for (const auto& a : m.attachments)
        provisional.push_back(make_incoming_attachment(a, std::nullopt));
    const std::string json = step("Unable to save attachment details: ", [&] { return attachments_text(provisional); });
    step("Unable to cache an incoming message: ", [&] {
        db.prepare(kInsertSql)
            .bind_all(target.account_id, target.mailbox, static_cast<std::int64_t>(m.uid), m.message_id, m.in_reply_to,
                      m.reference_ids, m.auto_submitted, m.precedence, m.sender_name, m.sender_email, m.to_line,
                      m.cc_line, m.subject, m.received_at, m.snippet, m.text_body, m.html_body, json, m.is_read,
                      m.is_starred, target.stored_uid_validity(), m.return_path, m.list_id, m.list_unsubscribe,
                      m.auto_response_suppress)
            .run();
    });
    // Read straight after the insert, since storing an attachment changes the connection's last
    // row id.
    return db.last_insert_rowid();
}

void store_attachments(storage::Connection& db, std::int64_t email_id, const ParsedMessage& m) {
    // Without attachments the list written by insert_message is already final.
    if (m.attachments.empty()) return;
    std::vector<records::IncomingAttachment> final_list;
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        const ParsedAttachment& a = m.attachments[i];
        std::optional<std::int64_t> stored;
        // The limit itself is still kept. A larger attachment leaves `stored` empty but stays in
        // the list, and the others keep their part_index: if the second of three is too large,
        // rows 0 and 2 are written.
        if (a.data.size() <= kMaxStoredAttachment) {
            step("Unable to cache an incoming attachment: ", [&] {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(a.data.data());
                db.prepare("INSERT INTO incoming_attachments (incoming_email_id, part_index, filename, content_type, "
                           "size_bytes, content_id, is_inline, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                    .bind_all(email_id, static_cast<std::int64_t>(i), a.filename, a.content_type,
                              static_cast<std::int64_t>(a.data.size()), a.content_id, a.is_inline,
                              std::span<const std::uint8_t>(bytes, a.data.size()))
                    .run();
            });
            stored = db.last_insert_rowid();
        }
        final_list.push_back(make_incoming_attachment(a, stored));
    }
    const std::string json =
        step("Unable to save cached attachment details: ", [&] { return attachments_text(final_list); });
    // From here on the message's list carries the ids under which the stored bytes can be found.
    step("Unable to link cached attachments: ", [&] {
        db.prepare("UPDATE incoming_emails SET attachments_json = ?2 WHERE id = ?1").bind_all(email_id, json).run();
    });
}

// Reads back the folder that the insert's CASE chose, so the blocked-sender rule lives in one
// place. A missing row counts as not in the inbox.
bool filed_in_inbox(storage::Connection& db, std::int64_t email_id) {
    return step("Unable to read incoming email notification state: ", [&] {
        auto q = db.prepare("SELECT local_folder = 'inbox' AS in_inbox FROM incoming_emails WHERE id = ?1");
        q.bind_all(email_id);
        return q.step() && storage::Row(q).get<bool>("in_inbox");
    });
}

// Takes the message out of the selection in read_unchecked_replies. run_stop_catch_up relies on
// this to move on to new rows.
void mark_checked(storage::Connection& db, std::int64_t email_id) {
    step("Unable to save incoming messages: ", [&] {
        db.prepare("UPDATE incoming_emails SET unsubscribe_checked = 1 WHERE id = ?1").bind_all(email_id).run();
    });
}

// The reply as the parser saw it, with its own has_plain_text flag; read_unchecked_replies builds
// the same record from stored columns, where that flag has to be inferred.
unsubscribes::UnsubscribeReply reply_of(const ParsedMessage& m, std::int64_t email_id, std::int64_t account_id) {
    unsubscribes::UnsubscribeReply r;
    r.sender_email = m.sender_email;
    r.message_id = m.message_id;
    r.in_reply_to = m.in_reply_to;
    r.reference_ids = m.reference_ids;
    r.auto_submitted = m.auto_submitted;
    r.precedence = m.precedence;
    r.text_body = m.text_body;
    r.html_body = m.html_body;
    r.incoming_email_id = email_id;
    r.smtp_account_id = account_id;
    r.has_text_body = m.has_plain_text;
    return r;
}

// Held by pointer so that the transaction can be handed out of the step that reports a failure to
// open it.
std::unique_ptr<storage::Transaction> begin(storage::Connection& db) {
    return step("Unable to save incoming messages: ", [&] { return std::make_unique<storage::Transaction>(db); });
}

void commit(storage::Transaction& tx) {
    step("Unable to commit incoming messages: ", [&] { tx.commit(); });
}

// One batch, oldest first, of messages from the last 180 days that are neither marked as checked
// nor tied to an unsubscribe event. A received_at that SQLite's datetime() cannot read yields
// NULL, which fails the comparison and leaves the row out.
std::vector<unsubscribes::UnsubscribeReply> read_unchecked_replies(storage::Connection& db, std::int64_t account_id) {
    auto q = step("Unable to prepare unsubscribe catch-up: ", [&] {
        return db.prepare("SELECT incoming.id, incoming.sender_email, incoming.message_id, incoming.in_reply_to, "
                          "incoming.reference_ids, incoming.auto_submitted, incoming.precedence, incoming.text_body, "
                          "incoming.html_body FROM incoming_emails incoming WHERE incoming.smtp_account_id = ?1 "
                          "AND incoming.unsubscribe_checked = 0 "
                          "AND datetime(incoming.received_at) >= datetime('now', '-180 days') "
                          "AND NOT EXISTS (SELECT 1 FROM unsubscribe_events u WHERE u.incoming_email_id = incoming.id) "
                          "ORDER BY incoming.received_at ASC, incoming.id ASC LIMIT ?2");
    });
    step("Unable to read unsubscribe replies: ", [&] { q.bind_all(account_id, kCatchUpBatch); });
    std::vector<unsubscribes::UnsubscribeReply> replies;
    step("Unable to read an unsubscribe reply: ", [&] {
        // Bound to the statement rather than to one result, so it reads whichever row q.step() has
        // just reached.
        storage::Row row(q);
        while (q.step()) {
            unsubscribes::UnsubscribeReply r;
            r.incoming_email_id = row.get<std::int64_t>("id");
            r.smtp_account_id = account_id;
            r.sender_email = row.get<std::string>("sender_email");
            r.message_id = row.get<std::string>("message_id");
            r.in_reply_to = row.get<std::string>("in_reply_to");
            r.reference_ids = row.get<std::string>("reference_ids");
            r.auto_submitted = row.get<std::string>("auto_submitted");
            r.precedence = row.get<std::string>("precedence");
            r.text_body = row.get<std::string>("text_body");
            r.html_body = row.get<std::string>("html_body");
            // For an HTML-only message the stored text body holds the converted HTML, so it counts as text.
            r.has_text_body = !text::is_blank(r.text_body);
            replies.push_back(std::move(r));
        }
    });
    return replies;
}

} // namespace

// Finds only an enabled account; a disabled one is answered like one that was never set up.
ImapSettings read_imap_settings(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    return step("Unable to read IMAP settings: ", [&] {
        auto q = db.prepare("SELECT smtp_account_id, host, port, security, username, mailbox, use_smtp_password "
                            "FROM imap_accounts WHERE smtp_account_id = ?1 AND enabled = 1");
        q.bind_all(account_id);
        // Thrown as a UserError so that step adds no prefix and the user reads just this sentence.
        if (!q.step()) throw UserError("IMAP is not configured for this sending account.");
        storage::Row row(q);
        ImapSettings s;
        s.smtp_account_id = row.get<std::int64_t>("smtp_account_id");
        s.host = row.get<std::string>("host");
        s.port = row.get<std::int64_t>("port");
        s.security = row.get<std::string>("security");
        s.username = row.get<std::string>("username");
        s.mailbox = row.get<std::string>("mailbox");
        s.use_smtp_password = row.get<bool>("use_smtp_password");
        return s;
    });
}

NotificationState read_notification_state(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    return step("Unable to read incoming email notification state: ", [&] {
        auto q = db.prepare("SELECT notification_mailbox, notification_uid_validity, notification_last_uid "
                            "FROM imap_accounts WHERE smtp_account_id = ?1");
        q.bind_all(account_id);
        // A plain exception on purpose of wording: step turns it into "Unable to read incoming
        // email notification state: the account has no IMAP settings".
        if (!q.step()) throw std::runtime_error("the account has no IMAP settings");
        storage::Row row(q);
        NotificationState s;
        // These columns may be NULL, which stays distinct from 0 or an empty name.
        s.mailbox = row.get<std::optional<std::string>>("notification_mailbox");
        s.uid_validity = row.get<std::optional<std::int64_t>>("notification_uid_validity");
        s.last_uid = row.get<std::optional<std::int64_t>>("notification_last_uid");
        return s;
    });
}

// Answers which UIDs of the mailbox are already held, after a possible repair of older rows. It
// may therefore write, although its result is only a set.
std::unordered_set<std::uint32_t> cached_uids(const std::filesystem::path& database, const SyncTarget& target) {
    auto db = storage::open_database(database);
    // Rows with uid_validity 0 are taken over only when the recorded state agrees with the mailbox
    // and validity now reported. An IMAP UID has meaning only within one validity, so after a
    // change the same number may stand for another message.
    if (target.uid_validity && notification_state_matches(target.state, target.mailbox, target.uid_validity)) {
        auto tx = begin(db);
        step("Unable to save incoming messages: ", [&] {
            // A row is skipped when its UID is already held under the current validity. With UID
            // 41 under both 0 and 7 and UID 42 under 0 only, 42 moves to 7 and 41 stays, so no two
            // rows end up with the same identity.
            db.prepare("UPDATE incoming_emails SET uid_validity = ?3 WHERE smtp_account_id = ?1 AND mailbox = ?2 "
                       "AND uid_validity = 0 AND NOT EXISTS (SELECT 1 FROM incoming_emails other WHERE "
                       "other.smtp_account_id = ?1 AND other.mailbox = ?2 AND other.uid_validity = ?3 AND "
                       "other.uid = incoming_emails.uid)")
                .bind_all(target.account_id, target.mailbox, target.stored_uid_validity())
                .run();
        });
        commit(*tx);
    }
    return step("Unable to check the incoming message cache: ", [&] {
        auto q = db.prepare(
            "SELECT uid FROM incoming_emails WHERE smtp_account_id = ?1 AND mailbox = ?2 AND uid_validity = ?3");
        // Rows under another validity do not count as held, so their UIDs are missing from the
        // answer.
        q.bind_all(target.account_id, target.mailbox, target.stored_uid_validity());
        std::unordered_set<std::uint32_t> out;
        storage::Row row(q);
        while (q.step())
            out.insert(static_cast<std::uint32_t>(row.get<std::int64_t>("uid")));
        return out;
    });
}

// Stores the whole list in one transaction: if one message fails, none of the list is committed
// and no tally is returned. The messages should be new ones, since each is inserted without
// looking for an existing row.
StoreTally store_new_messages(const std::filesystem::path& database, const SyncTarget& target,
                              const std::vector<ParsedMessage>& messages) {
    StoreTally tally;
    if (messages.empty()) return tally;
    auto db = storage::open_database(database);
    auto tx = begin(db);
    for (const ParsedMessage& m : messages) {
        const std::int64_t id = insert_message(db, target, m);
        store_attachments(db, id, m);
        ++tally.received;
        // New mail must be unread, count as new against the recorded notification state and have
        // landed in the inbox. The folder is asked last because it costs a query.
        if (!m.is_read && is_new_mail_uid(target.state, target.mailbox, target.uid_validity, m.uid) &&
            filed_in_inbox(db, id))
            ++tally.new_mail;
        // When monitoring, the unsubscribe check happens in the same transaction as the insert, so
        // the message and its mark are committed together. Otherwise no mark is set here.
        if (target.monitoring) {
            if (unsubscribes::process_unsubscribe_reply(db, reply_of(m, id, target.account_id)).contacts_changed)
                tally.contacts_changed = true;
            mark_checked(db, id);
        }
    }
    commit(*tx);
    return tally;
}

// Brings the server's read and starred flags to cached rows. UIDs that are not cached match no row
// and change nothing.
void refresh_flags(const std::filesystem::path& database, const SyncTarget& target,
                   const std::vector<FetchedMessage>& flags) {
    if (flags.empty()) return;
    auto db = storage::open_database(database);
    auto tx = begin(db);
    step("Unable to cache an incoming message: ", [&] {
        for (const FetchedMessage& f : flags) {
            // An override set locally beats the server: with read_override 1 and an unseen
            // message, COALESCE(1, 0) keeps it read. The last condition leaves rows that already
            // agree untouched, so updated_at moves only on a real change; IS NOT also compares
            // NULL properly.
            db.prepare("UPDATE incoming_emails SET is_read = COALESCE(read_override, ?5), "
                       "is_starred = COALESCE(starred_override, ?6), updated_at = CURRENT_TIMESTAMP "
                       "WHERE smtp_account_id = ?1 AND mailbox = ?2 AND uid_validity = ?3 AND uid = ?4 "
                       "AND (is_read IS NOT COALESCE(read_override, ?5) OR "
                       "is_starred IS NOT COALESCE(starred_override, ?6))")
                .bind_all(target.account_id, target.mailbox, target.stored_uid_validity(),
                          static_cast<std::int64_t>(f.uid), f.seen(), f.flagged())
                .run();
        }
    });
    commit(*tx);
}

// Works through the unchecked messages batch by batch and tells whether any of them changed the
// contacts. Each batch has its own transaction, so those already committed stand if a later one
// throws.
bool run_stop_catch_up(const std::filesystem::path& database, std::int64_t account_id) {
    bool changed = false;
    for (;;) {
        auto db = storage::open_database(database);
        auto tx = begin(db);
        const std::vector<unsubscribes::UnsubscribeReply> replies = read_unchecked_replies(db, account_id);
        for (const auto& r : replies) {
            if (unsubscribes::process_unsubscribe_reply(db, r).contacts_changed) changed = true;
            // Marked whatever the check found; an unmarked row would be selected again and a full
            // batch of them would keep the loop running.
            mark_checked(db, r.incoming_email_id);
        }
        commit(*tx);
        // A short batch is the last one: 450 messages take passes of 200, 200 and 50, while
        // exactly 400 need a third, empty pass to end.
        if (replies.size() < static_cast<std::size_t>(kCatchUpBatch)) return changed;
    }
}

// Closes a successful pass. The cleared error and the new notification position share one
// transaction, so neither is recorded without the other.
void finish_account(const std::filesystem::path& database, const SyncTarget& target, std::int64_t last_uid) {
    auto db = storage::open_database(database);
    auto tx = begin(db);
    step("Unable to save IMAP sync status: ", [&] {
        db.prepare("UPDATE imap_accounts SET last_synced_at = CURRENT_TIMESTAMP, last_error = NULL, "
                   "updated_at = CURRENT_TIMESTAMP WHERE smtp_account_id = ?1")
            .bind_all(target.account_id)
            .run();
    });
    step("Unable to save incoming email notification state: ", [&] {
        // A validity the server did not give stays empty instead of becoming a number, which
        // read_notification_state later returns as an empty optional.
        std::optional<std::int64_t> uid_validity;
        if (target.uid_validity) uid_validity = *target.uid_validity;
        // This is the state against which the next pass judges new mail and decides on taking over
        // rows in cached_uids, so it should be written after the messages are stored.
        db.prepare("UPDATE imap_accounts SET notification_mailbox = ?2, notification_uid_validity = ?3, "
                   "notification_last_uid = ?4 WHERE smtp_account_id = ?1")
            .bind_all(target.account_id, target.mailbox, uid_validity, last_uid)
            .run();
    });
    commit(*tx);
}

// Called when a pass has already failed, so a second failure while recording it is dropped instead
// of thrown. last_synced_at is left alone and keeps the time of the last success.
void record_account_failure(const std::filesystem::path& database, std::int64_t account_id,
                            const std::string& text) noexcept {
    try {
        auto db = storage::open_database(database);
        db.prepare(
              "UPDATE imap_accounts SET last_error = ?2, updated_at = CURRENT_TIMESTAMP WHERE smtp_account_id = ?1")
            .bind_all(account_id, text)
            .run();
    } catch (...) {
    }
}

} // namespace quill::inbox
