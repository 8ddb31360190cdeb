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

void write_json(commands::JsonWriter& w, const ImapAccount& r) {
    w.begin_object();
    w.field("smtpAccountId", r.smtp_account_id);
    w.field("accountName", r.account_name);
    w.field("email", r.email);
    w.field("host", r.host);
    w.field("port", r.port);
    w.field("security", r.security);
    w.field("username", r.username);
    w.field("mailbox", r.mailbox);
    w.field("useSmtpPassword", r.use_smtp_password);
    w.field("enabled", r.enabled);
    w.field("lastSyncedAt", r.last_synced_at);
    w.field("lastError", r.last_error);
    w.field("unreadCount", r.unread_count);
    w.field("totalCount", r.total_count);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const IncomingAttachment& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("filename", r.filename);
    w.field("contentType", r.content_type);
    w.field("sizeBytes", r.size_bytes);
    w.field("contentId", r.content_id);
    w.field("isInline", r.is_inline);
    w.field("isAvailable", r.is_available);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const IncomingEmail& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("smtpAccountId", r.smtp_account_id);
    w.field("accountName", r.account_name);
    w.field("accountEmail", r.account_email);
    w.field("mailbox", r.mailbox);
    w.field("uid", r.uid);
    w.field("messageId", r.message_id);
    w.field("senderName", r.sender_name);
    w.field("senderEmail", r.sender_email);
    w.field("toLine", r.to_line);
    w.field("ccLine", r.cc_line);
    w.field("subject", r.subject);
    w.field("receivedAt", r.received_at);
    w.field("snippet", r.snippet);
    w.field("textBody", r.text_body);
    w.field("htmlBody", r.html_body);
    w.field("attachments", r.attachments);
    w.field("isRead", r.is_read);
    w.field("isStarred", r.is_starred);
    w.field("localFolder", r.local_folder);
    w.field("isImportant", r.is_important);
    w.field("isPinned", r.is_pinned);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const InboxFolderCounts& r) {
    w.begin_object();
    w.field("inbox", r.inbox);
    w.field("starred", r.starred);
    w.field("allMail", r.all_mail);
    w.field("drafts", r.drafts);
    w.field("important", r.important);
    w.field("sent", r.sent);
    w.field("spam", r.spam);
    w.field("trash", r.trash);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AttachmentContent& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("filename", r.filename);
    w.field("contentType", r.content_type);
    w.field("sizeBytes", r.size_bytes);
    w.field("base64Data", r.base64_data);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const ImapSyncResult& r) {
    w.begin_object();
    w.field("accountsSynced", r.accounts_synced);
    w.field("messagesReceived", r.messages_received);
    w.field("failedAccounts", r.failed_accounts);
    w.end_object();
}

} // namespace quill::records
