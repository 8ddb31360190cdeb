/*
 * Turns the attachments of an outgoing message from Base64 text and client-side paths into named
 * bytes in memory, and describes the result for the Sent copy. Each item passes through the same
 * steps in order: file name, size limits, decoding, content type. A UserError from one item
 * abandons the whole list, so a caller gets every attachment or none. The running total is handed
 * by reference from item to item, which ties the per-message limit to taking them one after
 * another.
 */
#include "mail/outgoing_attachments.h"

#include "commands/errors.h"
#include "core/text.h"
#include "mail/base64.h"

namespace quill::mail {

namespace {

using commands::UserError;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The length of a prefix that names a drive ("C:") or a share ("\\server\share", "\\?\...", "\\.\..."); the
// component after it is the first one that can be a file name.
std::size_t windows_prefix_length(std::string_view path) {
    // The separator is not part of a drive prefix, so "C:a.txt" and "C:\a.txt" both lead to
    // "a.txt".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return 2;
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return 0;
    // Verbatim and device paths carry one prefix component, a UNC path two (server and share).
    const bool device = path.size() >= 4 && (path[2] == '?' || path[2] == '.') && path[3] == '\\';
    std::size_t at = device ? 4 : 2;
    // For "\\srv\docs\a.pdf" the first round runs from 2 to the separator at 5 and steps over it,
    // the second stops at 10, behind "docs". A path that ends inside its prefix is consumed whole,
    // so a bare share never yields its own name as a file name.
    for (int components = device ? 1 : 2; components > 0 && at < path.size(); --components) {
        while (at < path.size() && !is_separator(path[at]))
            ++at;
        if (components > 1 && at < path.size()) ++at;
    }
    return at;
}

std::string decoded_bytes(const records::CampaignAttachmentInput& item, const std::string& name, std::size_t& total) {
    const std::string_view data = text::trim_white_space(item.base64_data);
    const auto size = base64_decoded_size(data);
    // A text of a wrong length is refused as undecodable: its size cannot be read from it.
    if (size) {
        // Both comparisons let the limit itself through: a file of 20 MiB followed by one of 5 MiB
        // passes, one byte more is refused.
        if (*size > kMaxAttachmentBytes) throw UserError(name + " exceeds the 20 MB per-file attachment limit.");
        if (total + *size > kMaxAttachmentsTotalBytes)
            throw UserError("Email attachments exceed the 25 MB total limit.");
    }
    Base64Decoded decoded = decode_base64(data);
    if (!decoded.ok()) throw UserError("Unable to decode attachment " + name + ": " + decoded.error);
    total += decoded.bytes.size();
    return std::move(decoded.bytes);
}

MailAttachment decode_outgoing_attachment(const records::CampaignAttachmentInput& item, std::size_t& total) {
    const auto name = attachment_file_name(item.filename);
    if (!name) throw UserError("Every attachment must have a valid filename.");
    MailAttachment attachment;
    attachment.data = decoded_bytes(item, *name, total);
    attachment.filename = *name;
    // Judged by the message builder, which refuses a type it cannot write.
    const std::string_view type = text::trim_white_space(item.content_type);
    attachment.content_type = type.empty() ? "application/octet-stream" : std::string(type);
    return attachment;
}

} // namespace

std::optional<std::string> attachment_file_name(std::string_view filename) {
    std::string_view path = text::trim_white_space(filename);
    path.remove_prefix(windows_prefix_length(path));
    std::string_view last;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        const std::string_view component = path.substr(at, end - at);
        // Empty and "." components leave `last` alone, so "docs//a.pdf/." still gives "a.pdf". A
        // ".." does replace it, which makes "docs/.." end without a name instead of falling back
        // to "docs".
        if (!component.empty() && component != ".") last = component;
        at = end + 1;
    }
    if (last.empty() || last == "..") return std::nullopt;
    // The first trim only reached the ends of the whole path; "docs/ a.pdf" still has a blank in
    // front of its last component.
    const std::string_view name = text::trim_white_space(last);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

std::vector<MailAttachment> collect_outgoing_attachments(const std::vector<records::CampaignAttachmentInput>& items) {
    std::vector<MailAttachment> attachments;
    attachments.reserve(items.size());
    std::size_t total = 0;
    for (const auto& item : items)
        attachments.push_back(decode_outgoing_attachment(item, total));
    return attachments;
}

std::vector<records::IncomingAttachment> to_sent_copy_attachments(const std::vector<MailAttachment>& attachments) {
    std::vector<records::IncomingAttachment> entries;
    entries.reserve(attachments.size());
    for (const auto& a : attachments) {
        records::IncomingAttachment entry;
        entry.filename = a.filename;
        entry.content_type = a.content_type;
        // The size of the decoded bytes, not of the Base64 text they came from.
        entry.size_bytes = static_cast<std::int64_t>(a.data.size());
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace quill::mail
