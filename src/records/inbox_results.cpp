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

namespace {

// Characters that would make a suggested file name lie about itself or break a line: C0 and C1 controls and the
// bidirectional embedding, override and isolate marks ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf").
bool is_hidden_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Splits UTF-8 into code points with their bytes; an invalid byte stands alone as U+FFFD's place holder.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view s) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            valid = (c >> 6) == 0x2;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (!valid) {
            out.emplace_back(0xfffd, s.substr(i, 1));
            ++i;
            continue;
        }
        out.emplace_back(cp, s.substr(i, len));
        i += len;
    }
    return out;
}

} // namespace

std::string attachment_display_name(std::string_view stored_name) {
    const auto separator = stored_name.find_last_of("/\\");
    const auto last = separator == std::string_view::npos ? stored_name : stored_name.substr(separator + 1);
    auto points = code_points(last);
    std::erase_if(points, [](const auto& p) { return is_hidden_control(p.first); });
    std::size_t begin = 0, end = points.size();
    while (begin < end && is_space(points[begin].first))
        ++begin;
    while (end > begin && is_space(points[end - 1].first))
        --end;
    std::string name;
    for (std::size_t i = begin; i < end; ++i)
        name += points[i].second;
    return name.empty() ? std::string("attachment") : name;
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
