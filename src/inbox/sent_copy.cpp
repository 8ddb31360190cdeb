/*
 * Records a sent message in the local inbox tables after the sending itself is over. The email row
 * goes in first because the attachment rows need its id; their ids then go back into the email row
 * as JSON. Each stage runs under its own sentence, and the first failure leaves before the commit
 * and comes back to the caller as text.
 */
#include "inbox/sent_copy.h"

#include <exception>
#include <span>

#include "commands/errors.h"
#include "commands/json_writer.h"
#include "records/inbox_results.h"
#include "storage/database.h"

namespace quill::inbox {

namespace {

// One failed step of the records: the sentence the user is told.
struct RecordFailure {
    // Complete text, the cause included, ready to be returned by save_sent_copy.
    std::string sentence;
};

// Turns a standard exception from `run` into a RecordFailure. `sentence_start` must end in ": "
// because the cause is appended directly.
template <class Step> void step(std::string_view sentence_start, Step&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        // SQLite's own message, or the writer's.
        throw RecordFailure{std::string(sentence_start) + e.what()};
    }
}

// The text body's first 180 characters; the text came through JSON, so it is whole UTF-8.
std::string snippet_of(const std::string& text) {
    std::size_t at = 0;
    for (int characters = 0; characters < 180 && at < text.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length of the character: 0xc3 starts two bytes, 0xe2 three, 0xf0
        // four. Stepping by whole characters keeps the cut from splitting one.
        at += lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    }
    return text.substr(0, std::min(at, text.size()));
}

// `wanted`, or the next lower uid that no Sent copy of the account holds: two sends within one microsecond would
// otherwise meet on the table's uniqueness and lose the second copy.
std::int64_t free_sent_uid(storage::Connection& db, std::int64_t account_id, std::int64_t wanted) {
    auto query = db.prepare("SELECT uid FROM incoming_emails WHERE smtp_account_id = ?1 AND mailbox = ?2 "
                            "AND uid_validity = 0 AND uid <= ?3 ORDER BY uid DESC");
    query.bind_all(account_id, kSentMailbox, wanted);
    std::int64_t candidate = wanted;
    while (query.step()) {
        const auto taken = query.column<std::int64_t>(0);
        // Rows come in descending order, so the first mismatch is a gap. With -100 wanted and
        // -100, -101 and -103 taken, the candidate falls to -102, differs from -103 and is free.
        if (taken != candidate) break;
        --candidate;
    }
    return candidate;
}

std::int64_t insert_copy(storage::Connection& db, const SentCopy& copy) {
    // The search and the insert belong to the transaction save_copy has opened; the uid stored may
    // therefore be lower than copy.uid.
    const std::int64_t uid = free_sent_uid(db, copy.account_id, copy.uid);
    db.prepare("INSERT INTO incoming_emails (smtp_account_id, mailbox, uid, message_id, sender_name, sender_email, "
               "to_line, cc_line, subject, received_at, snippet, text_body, html_body, attachments_json, is_read, "
               "is_starred, local_folder) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 1, 0, 'sent')")
        .bind_all(copy.account_id, kSentMailbox, uid, copy.message_id, copy.sender_name, copy.sender_email,
                  copy.to_line, copy.cc_line, copy.subject, copy.received_at, snippet_of(copy.text_body),
                  copy.text_body, copy.html_body, copy.attachments_json)
        .run();
    // Must be read before the attachments are inserted, as each insert on the connection replaces
    // this value.
    return db.last_insert_rowid();
}

// `index` is the attachment's place in the message, from 0. The bytes are bound as a span with an
// explicit length, so zero bytes inside the data do not end it.
std::int64_t insert_attachment(storage::Connection& db, std::int64_t email_id, std::size_t index,
                               const mail::MailAttachment& a) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a.data.data());
    db.prepare("INSERT INTO incoming_attachments (incoming_email_id, part_index, filename, content_type, size_bytes, "
               "content_id, is_inline, data) VALUES (?1, ?2, ?3, ?4, ?5, '', 0, ?6)")
        .bind_all(email_id, static_cast<std::int64_t>(index), a.filename, a.content_type,
                  static_cast<std::int64_t>(a.data.size()), std::span<const std::uint8_t>(bytes, a.data.size()))
        .run();
    return db.last_insert_rowid();
}

void save_copy(storage::Connection& db, const SentCopy& copy) {
    // An optional, so that the transaction can be opened inside a step, with its failure reported,
    // and still live until the commit at the end.
    std::optional<storage::Transaction> tx;
    step("The email was sent, but its local copy could not be saved: ", [&] { tx.emplace(db); });
    std::int64_t email_id = 0;
    step("The email was sent, but its Sent Mail copy could not be saved: ", [&] { email_id = insert_copy(db, copy); });
    std::vector<records::IncomingAttachment> entries;
    for (std::size_t i = 0; i < copy.attachments.size(); ++i) {
        const mail::MailAttachment& a = copy.attachments[i];
        records::IncomingAttachment entry;
        step("The email was sent, but an attachment copy could not be saved: ",
             [&] { entry.id = insert_attachment(db, email_id, i, a); });
        entry.filename = a.filename;
        entry.content_type = a.content_type;
        entry.size_bytes = static_cast<std::int64_t>(a.data.size());
        // Every attachment reaching this point has its bytes stored; there is no size limit here.
        entry.is_available = true;
        entries.push_back(std::move(entry));
    }
    std::string json;
    step("The email was sent, but its attachment details could not be saved: ",
         [&] { json = commands::to_json_text(entries); });
    // Replaces the JSON written by insert_copy, which could not yet hold the row ids. It also runs
    // without attachments, and then writes the text of an empty list.
    step("The email was sent, but its attachment details could not be linked: ", [&] {
        db.prepare("UPDATE incoming_emails SET attachments_json = ?2 WHERE id = ?1").bind_all(email_id, json).run();
    });
    step("The email was sent, but its local records could not be saved: ", [&] { tx->commit(); });
}

} // namespace

std::optional<std::string> save_sent_copy(storage::Connection& db, const SentCopy& copy) {
    try {
        // Leaving save_copy by a RecordFailure means the commit did not succeed, so the caller can
        // report the sentence without treating the sending as failed.
        save_copy(db, copy);
    } catch (const RecordFailure& failure) {
        return failure.sentence;
    }
    return std::nullopt;
}

} // namespace quill::inbox
