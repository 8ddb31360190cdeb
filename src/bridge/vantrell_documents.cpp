/*
 * Decides whether a message and its PDF attachments may be mailed, and loads the attachments that
 * pass. The message fields are tested without touching the disk, and the first fault is returned
 * as a sentence; attachment faults are thrown as UserError. The ownership check can run ahead of
 * the full read because it passes over every other fault in silence. The full read repeats the
 * ownership test on the descriptor it reads from, and keeps a running byte total that the caller
 * carries from one attachment to the next.
 */
#include "bridge/vantrell_documents.h"

#include <system_error>
#include <vector>

#include "bridge/confined_file.h"
#include "bridge/vantrell_folder.h"
#include "commands/errors.h"
#include "core/text.h"
#include "mail/address_syntax.h"

namespace quill::bridge {
namespace {

using commands::UserError;

constexpr std::size_t kMaxSourceIdBytes = 80;
constexpr std::size_t kMaxSubjectCharacters = 200;
constexpr std::size_t kMaxTextCharacters = 20'000;
constexpr std::size_t kMaxHtmlCharacters = 100'000;

bool is_source_kind(std::string_view kind) {
    return kind == "invoice" || kind == "quote" || kind == "payment_receipt";
}

constexpr std::string_view kNotUsersOwn = "A generated PDF attachment is refused: it must be a file of this user "
                                          "that no other user can change.";

bool is_drive(std::string_view part) {
    const bool letter = part.size() == 2 && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
    return letter && part[1] == ':';
}

} // namespace

bool has_control_character(std::string_view text) {
    for (const char c : text) {
        // Converted to unsigned first: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative and pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

// The order of the tests decides which sentence is shown when several fields are wrong. Recipient
// and subject are judged after trimming, so white space around them is no fault, while the two
// bodies are measured untrimmed. One blank body is accepted as long as the other has text.
std::optional<std::string> message_fault(const records::IntegrationMessage& m) {
    if (!is_source_kind(m.source_kind))
        return "Quillstone only accepts invoice, quote, or payment receipt requests from Vantrell.";
    // This limit counts bytes, unlike the subject and body limits, which count characters.
    if (text::is_blank(m.source_id) || m.source_id.size() > kMaxSourceIdBytes)
        return "The source document identity is invalid.";
    const std::string_view to = text::trim_white_space(m.to_email);
    if (!mail::is_valid_email_address(to, mail::AddressForm::address_only))
        return "The contact email address is invalid.";
    const std::string_view subject = text::trim_white_space(m.subject);
    const std::size_t subject_length = text::count_characters(subject);
    if (subject_length < 1 || subject_length > kMaxSubjectCharacters || has_control_character(subject))
        return "The email subject must contain 1 to 200 characters.";
    if (text::count_characters(m.text_body) > kMaxTextCharacters) return "The email message is too large.";
    if (text::count_characters(m.html_body) > kMaxHtmlCharacters) return "The email message is too large.";
    if (text::is_blank(m.text_body) && text::is_blank(m.html_body)) return "The email message cannot be empty.";
    if (m.attachments.empty()) return "The email must include the generated PDF attachment.";
    return std::nullopt;
}

// Splits on both separators and keeps the last component that is neither empty nor ".".
// "C:\out\INV-7.pdf" loses its drive, leaves the parts "out" and "INV-7.pdf", and gives
// "INV-7.pdf"; a trailing separator changes nothing, as the empty part after it is skipped.
std::optional<std::string> attachment_file_name(std::string_view file_name) {
    std::string_view rest = file_name;
    if (rest.size() >= 2 && is_drive(rest.substr(0, 2))) rest.remove_prefix(2);
    const bool unc = rest.size() >= 2 && (rest[0] == '\\' || rest[0] == '/') && (rest[1] == '\\' || rest[1] == '/');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last component, which has no separator
    // behind it, is also collected.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') continue;
        const std::string_view part = rest.substr(start, i - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = i + 1;
    }
    // "\\server\share" names a root, not a file.
    const std::size_t root_parts = unc ? 2 : 0;
    // "\\server\share" has two parts and gives none, while "\\server\share\a.pdf" has three and
    // gives "a.pdf". A final ".." names a folder, so it gives none as well.
    if (parts.size() <= root_parts || parts.back() == "..") return std::nullopt;
    return std::string(parts.back());
}

void check_attachment_owner(const records::IntegrationAttachment& attachment,
                            const std::filesystem::path& approved_folder) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(attachment.path, error);
    // These faults return quietly because read_pdf_attachment reports them with their own
    // sentences.
    if (error || attachment.path.empty() || !lies_inside(canonical, approved_folder)) return;
    const auto file = ConfinedFile::open(canonical);
    if (!file) return;
    const auto info = file->inspect();
    if (info && info->regular && !info->users_own) throw UserError(std::string(kNotUsersOwn));
}

// Location is checked first, then the file's kind, owner and size, then its content, and last the
// name it will carry in the mail. The name comes from the request's file_name, not from the path
// on disk, so the two may differ.
mail::MailAttachment read_pdf_attachment(const records::IntegrationAttachment& attachment,
                                         const std::filesystem::path& approved_folder, std::uint64_t& message_total) {
    if (attachment.content_type != "application/pdf")
        throw UserError("Only generated PDF attachments are accepted from Vantrell.");
    std::error_code error;
    // Resolves links and ".." before the folder test, which compares path components and would
    // otherwise be misled by them.
    const std::filesystem::path canonical = std::filesystem::canonical(attachment.path, error);
    if (error || attachment.path.empty()) throw UserError("A generated PDF attachment could not be opened.");
    constexpr std::string_view kOutside = "A generated PDF attachment is outside the approved temporary folder.";
    if (!lies_inside(canonical, approved_folder)) throw UserError(std::string(kOutside));

    // One descriptor from here on: a file replaced or grown after the checks above is never what is read.
    const auto file = ConfinedFile::open(canonical);
    if (!file) throw UserError("A generated PDF attachment could not be opened.");
    const auto info = file->inspect();
    if (!info) throw UserError("A generated PDF attachment could not be inspected.");
    if (!info->regular) throw UserError("A generated PDF attachment could not be read.");
    if (!info->users_own) throw UserError(std::string(kNotUsersOwn));
    constexpr std::string_view kTooLarge = "A generated PDF attachment exceeds the 20 MB limit.";
    constexpr std::string_view kTotal = "The email attachments exceed the 25 MB total limit.";
    if (info->size > kMaxPdfBytes) throw UserError(std::string(kTooLarge));
    // With 15 MB already counted, another 15 MB file would make 30 MB and is refused before any of
    // it is read.
    if (message_total + info->size > kMaxMessagePdfBytes) throw UserError(std::string(kTotal));
    // The one extra byte shows that the file grew after it was inspected: a result of 20971521
    // bytes is over the limit, whereas a read capped at 20971520 would look complete.
    const auto bytes = file->read_at_most(kMaxPdfBytes + 1);
    if (!bytes) throw UserError("A generated PDF attachment could not be read.");
    if (bytes->size() > kMaxPdfBytes) throw UserError(std::string(kTooLarge));
    if (message_total + bytes->size() > kMaxMessagePdfBytes) throw UserError(std::string(kTotal));
    // Asked after the read, so a file moved out of the folder in the meantime is refused although
    // its path passed earlier.
    if (!file->still_inside(approved_folder)) throw UserError(std::string(kOutside));
    if (bytes->size() < 5 || !bytes->starts_with("%PDF-"))
        throw UserError("A generated attachment is not a valid PDF file.");

    const auto name = attachment_file_name(attachment.file_name);
    // Lower case serves only the extension test, so "Invoice.PDF" passes and keeps its spelling in
    // the mail.
    const std::string lowered = name ? text::fold_ascii_lower(*name) : std::string();
    if (!name || lowered.size() < 4 || !lowered.ends_with(".pdf") || has_control_character(attachment.file_name))
        throw UserError("The PDF attachment filename is invalid.");
    // Added only once every check has passed, so a refused attachment leaves the total unchanged.
    message_total += bytes->size();
    return mail::MailAttachment{*name, "application/pdf", *bytes};
}

} // namespace quill::bridge
