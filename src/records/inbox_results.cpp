#include "records/inbox_results.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "commands/arg_reader.h"
#include "records/stored_json.h"

namespace quill::records {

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

std::vector<IncomingAttachment> incoming_attachments_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<IncomingAttachment> entries;
    entries.reserve(parsed->size());
    try {
        for (const auto& element : *parsed) {
            // Entries are always written as objects; anything else is damage, not a positional form.
            if (!element.is_object()) return {};
            entries.push_back(IncomingAttachment::record_spec().read(element));
        }
    } catch (const commands::ArgumentError&) {
        return {};
    }
    return entries;
}

const commands::RecordSpec<ImapAccount>& ImapAccount::record_spec() {
    using R = ImapAccount;
    static const auto spec = commands::RecordSpec<R>("ImapAccount")
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("accountName", &R::account_name)
                                 .required("email", &R::email)
                                 .required("host", &R::host)
                                 .required("port", &R::port)
                                 .required("security", &R::security)
                                 .required("username", &R::username)
                                 .required("mailbox", &R::mailbox)
                                 .required("useSmtpPassword", &R::use_smtp_password)
                                 .required("enabled", &R::enabled)
                                 .required("lastSyncedAt", &R::last_synced_at)
                                 .required("lastError", &R::last_error)
                                 .required("unreadCount", &R::unread_count)
                                 .required("totalCount", &R::total_count);
    return spec;
}

void write_json(commands::JsonWriter& w, const ImapAccount& r) {
    ImapAccount::record_spec().write(w, r);
}

void write_json(commands::JsonWriter& w, const IncomingAttachment& r) {
    IncomingAttachment::record_spec().write(w, r);
}

const commands::RecordSpec<IncomingEmail>& IncomingEmail::record_spec() {
    using R = IncomingEmail;
    static const auto spec = commands::RecordSpec<R>("IncomingEmail")
                                 .required("id", &R::id)
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("accountName", &R::account_name)
                                 .required("accountEmail", &R::account_email)
                                 .required("mailbox", &R::mailbox)
                                 .required("uid", &R::uid)
                                 .required("messageId", &R::message_id)
                                 .required("senderName", &R::sender_name)
                                 .required("senderEmail", &R::sender_email)
                                 .required("toLine", &R::to_line)
                                 .required("ccLine", &R::cc_line)
                                 .required("subject", &R::subject)
                                 .required("receivedAt", &R::received_at)
                                 .required("snippet", &R::snippet)
                                 .required("textBody", &R::text_body)
                                 .required("htmlBody", &R::html_body)
                                 .required("attachments", &R::attachments)
                                 .required("isRead", &R::is_read)
                                 .required("isStarred", &R::is_starred)
                                 .required("localFolder", &R::local_folder)
                                 .required("isImportant", &R::is_important)
                                 .required("isPinned", &R::is_pinned);
    return spec;
}

void write_json(commands::JsonWriter& w, const IncomingEmail& r) {
    IncomingEmail::record_spec().write(w, r);
}

const commands::RecordSpec<InboxFolderCounts>& InboxFolderCounts::record_spec() {
    using R = InboxFolderCounts;
    static const auto spec = commands::RecordSpec<R>("InboxFolderCounts")
                                 .required("inbox", &R::inbox)
                                 .required("starred", &R::starred)
                                 .required("allMail", &R::all_mail)
                                 .required("drafts", &R::drafts)
                                 .required("important", &R::important)
                                 .required("sent", &R::sent)
                                 .required("spam", &R::spam)
                                 .required("trash", &R::trash);
    return spec;
}

void write_json(commands::JsonWriter& w, const InboxFolderCounts& r) {
    InboxFolderCounts::record_spec().write(w, r);
}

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
