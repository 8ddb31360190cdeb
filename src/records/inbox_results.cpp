/*
 * Maps the inbox result records to their JSON keys and, for those with columns, to column names,
 * and turns the attachment text stored with a message back into records. The record_spec tables
 * serve both directions: write_json uses them for output, and incoming_attachments_from_stored
 * uses the IncomingAttachment table to read entries. Renaming a key in that table therefore
 * changes what can be read from messages already stored, as well as what is written. The tables
 * are function-local statics, so the references handed out stay valid while the program runs.
 */
#include "records/inbox_results.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "commands/arg_reader.h"
#include "records/stored_json.h"

namespace quill::records {

// Three keys must be present in an entry. For example, an entry with only filename, contentType
// and sizeBytes reads with an empty id, an empty content_id and both flags false. A new field
// should not be added as required, because one stored entry without it makes
// incoming_attachments_from_stored drop the whole list of that message.
const commands::RecordSpec<IncomingAttachment>& IncomingAttachment::record_spec() {
    static const auto spec = commands::RecordSpec<IncomingAttachment>("IncomingAttachment")
                                 .optional("id", &IncomingAttachment::id)
                                 .required("filename", &IncomingAttachment::filename)
                                 .required("contentType", &IncomingAttachment::content_type)
                                 .required("sizeBytes", &IncomingAttachment::size_bytes)
                                 .defaulted("contentId", &IncomingAttachment::content_id, "")
                                 .defaulted("isInline", &IncomingAttachment::is_inline, false)
                                 .defaulted("isAvailable", &IncomingAttachment::is_available, false);
    return spec;
}

// Parses the text, then reads the elements one by one through the IncomingAttachment table, giving
// up on the whole list at the first bad one. The caller gets an empty vector both for a message
// without attachments and for damaged text, and cannot tell the two apart from the result. The
// records own their strings, so `stored` need not outlive the call.
std::vector<IncomingAttachment> incoming_attachments_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    // The null test must come first, since the result is dereferenced right after it. Valid JSON
    // of another kind, such as an object or a number, also counts as no attachments.
    if (!parsed || !parsed->is_array()) return {};
    std::vector<IncomingAttachment> entries;
    // The final size is known here, as the loop adds one record for each element or returns early.
    entries.reserve(parsed->size());
    // The try block spans the whole loop, so a failure in a later element also discards the
    // records read before it.
    try {
        for (const auto& element : *parsed) {
            // Entries are always written as objects; anything else is damage, not a positional form.
            if (!element.is_object()) return {};
            // Reading by key throws ArgumentError when an entry does not fit the table. Take three
            // entries where the second has no sizeBytes: the first is already in the vector, the
            // second throws, and the third is never looked at.
            entries.push_back(IncomingAttachment::record_spec().read(element));
        }
    } catch (const commands::ArgumentError&) {
        // The entries gathered so far are dropped on purpose, so a caller never sees a shortened
        // list that looks complete. ArgumentError alone is handled; another exception, such as a
        // failed allocation, goes on to the caller.
        return {};
    }
    return entries;
}

const commands::RecordSpec<ImapAccount>& ImapAccount::record_spec() {
    using R = ImapAccount;
    // All of these fields have a column, including the two counts, so whatever row fills this
    // record has to supply unread_count and total_count beside the account's own settings.
    static const auto spec =
        commands::RecordSpec<R>("ImapAccount")
            .required("smtpAccountId", &R::smtp_account_id, commands::Column{"smtp_account_id"})
            .required("accountName", &R::account_name, commands::Column{"account_name"})
            .required("email", &R::email, commands::Column{"email"})
            .required("host", &R::host, commands::Column{"host"})
            .required("port", &R::port, commands::Column{"port"})
            .required("security", &R::security, commands::Column{"security"})
            .required("username", &R::username, commands::Column{"username"})
            .required("mailbox", &R::mailbox, commands::Column{"mailbox"})
            .required("useSmtpPassword", &R::use_smtp_password, commands::Column{"use_smtp_password"})
            .required("enabled", &R::enabled, commands::Column{"enabled"})
            .required("lastSyncedAt", &R::last_synced_at, commands::Column{"last_synced_at"})
            .required("lastError", &R::last_error, commands::Column{"last_error"})
            .required("unreadCount", &R::unread_count, commands::Column{"unread_count"})
            .required("totalCount", &R::total_count, commands::Column{"total_count"});
    return spec;
}

void write_json(commands::JsonWriter& w, const ImapAccount& r) {
    ImapAccount::record_spec().write(w, r);
}

void write_json(commands::JsonWriter& w, const IncomingAttachment& r) {
    IncomingAttachment::record_spec().write(w, r);
}

// `attachments` is the one field without a column, because it is a list of records and not a
// single value. It has to be set separately from the others, and incoming_attachments_from_stored
// produces a vector of exactly this type from the stored text.
const commands::RecordSpec<IncomingEmail>& IncomingEmail::record_spec() {
    using R = IncomingEmail;
    static const auto spec = commands::RecordSpec<R>("IncomingEmail")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("smtpAccountId", &R::smtp_account_id, commands::Column{"smtp_account_id"})
                                 .required("accountName", &R::account_name, commands::Column{"account_name"})
                                 .required("accountEmail", &R::account_email, commands::Column{"account_email"})
                                 .required("mailbox", &R::mailbox, commands::Column{"mailbox"})
                                 .required("uid", &R::uid, commands::Column{"uid"})
                                 .required("messageId", &R::message_id, commands::Column{"message_id"})
                                 .required("senderName", &R::sender_name, commands::Column{"sender_name"})
                                 .required("senderEmail", &R::sender_email, commands::Column{"sender_email"})
                                 .required("toLine", &R::to_line, commands::Column{"to_line"})
                                 .required("ccLine", &R::cc_line, commands::Column{"cc_line"})
                                 .required("subject", &R::subject, commands::Column{"subject"})
                                 .required("receivedAt", &R::received_at, commands::Column{"received_at"})
                                 .required("snippet", &R::snippet, commands::Column{"snippet"})
                                 .required("textBody", &R::text_body, commands::Column{"text_body"})
                                 .required("htmlBody", &R::html_body, commands::Column{"html_body"})
                                 .required("attachments", &R::attachments)
                                 .required("isRead", &R::is_read, commands::Column{"is_read"})
                                 .required("isStarred", &R::is_starred, commands::Column{"is_starred"})
                                 .required("localFolder", &R::local_folder, commands::Column{"local_folder"})
                                 .required("isImportant", &R::is_important, commands::Column{"is_important"})
                                 .required("isPinned", &R::is_pinned, commands::Column{"is_pinned"});
    return spec;
}

void write_json(commands::JsonWriter& w, const IncomingEmail& r) {
    IncomingEmail::record_spec().write(w, r);
}

// The eight counts are plain integers that start at zero, and each has a column of its own, so one
// row can carry the full set. The key allMail and the column all_mail are the only pair spelled
// differently.
const commands::RecordSpec<InboxFolderCounts>& InboxFolderCounts::record_spec() {
    using R = InboxFolderCounts;
    static const auto spec = commands::RecordSpec<R>("InboxFolderCounts")
                                 .required("inbox", &R::inbox, commands::Column{"inbox"})
                                 .required("starred", &R::starred, commands::Column{"starred"})
                                 .required("allMail", &R::all_mail, commands::Column{"all_mail"})
                                 .required("drafts", &R::drafts, commands::Column{"drafts"})
                                 .required("important", &R::important, commands::Column{"important"})
                                 .required("sent", &R::sent, commands::Column{"sent"})
                                 .required("spam", &R::spam, commands::Column{"spam"})
                                 .required("trash", &R::trash, commands::Column{"trash"});
    return spec;
}

void write_json(commands::JsonWriter& w, const InboxFolderCounts& r) {
    InboxFolderCounts::record_spec().write(w, r);
}

// The id is a plain integer here, while in IncomingAttachment it may be empty: a record that
// carries the bytes always names a stored attachment. No columns are bound, so the code that
// creates the record fills in its members.
const commands::RecordSpec<AttachmentContent>& AttachmentContent::record_spec() {
    using R = AttachmentContent;
    static const auto spec = commands::RecordSpec<R>("AttachmentContent")
                                 .required("id", &R::id)
                                 .required("filename", &R::filename)
                                 .required("contentType", &R::content_type)
                                 .required("sizeBytes", &R::size_bytes)
                                 .required("base64Data", &R::base64_data);
    return spec;
}

void write_json(commands::JsonWriter& w, const AttachmentContent& r) {
    AttachmentContent::record_spec().write(w, r);
}

const commands::RecordSpec<ImapSyncResult>& ImapSyncResult::record_spec() {
    using R = ImapSyncResult;
    // These are totals of one run and have no columns. Failed accounts are a count beside the
    // synced ones, so a run can report both.
    static const auto spec = commands::RecordSpec<R>("ImapSyncResult")
                                 .required("accountsSynced", &R::accounts_synced)
                                 .required("messagesReceived", &R::messages_received)
                                 .required("failedAccounts", &R::failed_accounts);
    return spec;
}

void write_json(commands::JsonWriter& w, const ImapSyncResult& r) {
    ImapSyncResult::record_spec().write(w, r);
}

} // namespace quill::records
