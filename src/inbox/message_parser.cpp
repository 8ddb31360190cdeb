/*
 * Turns the raw bytes of one mail into a ParsedMessage. An mbox separator is dropped first; bytes
 * that do not open with a header become a plain text body, and the rest goes through GMime, which
 * supplies the header fields and a part tree that is walked into a text body, an HTML body and
 * attachments. The bodies are finished last, since the snippet and the text fallback depend on
 * them. The placeholder path fills the same fields by scanning the header lines itself, without
 * building a part tree, and so serves mail that GMime cannot turn into a message.
 */
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include <gmime/gmime.h>

#include "core/app_state.h"
#include "core/text.h"
#include "inbox/html_text.h"
#include "inbox/mime_text.h"
#include "inbox/parsed_message.h"
#include "mail/address_syntax.h"

namespace quill::inbox {

namespace {

constexpr std::size_t kSnippetLength = 180;

// Lets a unique_ptr hold one GObject reference. It suits objects that GMime hands over, such as
// new streams, parsers and constructed messages. Pointers from getters, such as a multipart's
// children or a part's content, are borrowed from their parent and must not be wrapped, or the
// reference would be released twice.
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Strings that GLib allocates must go back through g_free, not delete.
struct GFreeText {
    void operator()(char* p) const { g_free(p); }
};

// GMime must be initialised before its other calls. The once flag lets both entry points that use
// it call this freely, from several threads too.
void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// The raw value of the first header named `name` (any letter case), or none.
std::optional<std::string> raw_header(GMimeObject* object, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    if (!list) return std::nullopt;
    int count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) != 0) continue;
        const char* raw = g_mime_header_get_raw_value(header);
        // A header that is present without a value gives an empty string, which the caller can
        // tell apart from a header that is absent.
        return std::string(raw ? raw : "");
    }
    return std::nullopt;
}

std::string header_text(GMimeObject* object, const char* name) {
    auto raw = raw_header(object, name);
    return raw ? decode_header_value(*raw) : std::string();
}

// Copies the bytes, so the result outlives the stream. The length is passed on explicitly because
// attachment data may contain zero bytes.
std::string stream_bytes(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return array ? std::string(reinterpret_cast<const char*>(array->data), array->len) : std::string();
}

// The leaf's content after transfer decoding; empty when there is none or it cannot be written.
std::string content_bytes(GMimeObject* leaf) {
    // Multiparts with children are taken apart by walk_mime_parts before this point, so one that
    // arrives here has none.
    if (GMIME_IS_MULTIPART(leaf)) {
        // A multipart whose boundary never comes: its whole content stays in the prologue.
        const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(leaf));
        const char* epilogue = g_mime_multipart_get_epilogue(GMIME_MULTIPART(leaf));
        return std::string(prologue ? prologue : "") + (epilogue ? epilogue : "");
    }
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    // An attached message is written out whole, headers included, so that it can be saved as a
    // message file.
    if (GMIME_IS_MESSAGE_PART(leaf)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf));
        if (!inner || g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.get()) < 0) return {};
        return stream_bytes(mem.get());
    }
    if (!GMIME_IS_PART(leaf)) return {};
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(leaf));
    if (!content || g_mime_data_wrapper_write_to_stream(content, mem.get()) < 0) return {};
    return stream_bytes(mem.get());
}

std::string mime_type(GMimeObject* leaf) {
    // A type without a subtype is not a valid Content-Type, which RFC 2045 reads as plain text (the MIME
    // library would make it application/octet-stream).
    if (auto raw = raw_header(leaf, "Content-Type")) {
        std::string declared = decode_header_value(*raw);
        declared = declared.substr(0, declared.find(';'));
        auto slash = declared.find('/');
        // Rejects a value with no slash, nothing before it or nothing after it. "text;
        // charset=utf-8" is cut to "text", has no slash and reads as text/plain; "text/html;
        // charset=utf-8" is cut to "text/html" and goes on to the library below.
        if (slash == std::string::npos || slash == 0 || slash + 1 >= declared.size()) return "text/plain";
    }
    GMimeContentType* type = g_mime_object_get_content_type(leaf);
    if (!type) return "text/plain";
    std::unique_ptr<char, GFreeText> text(g_mime_content_type_get_mime_type(type));
    return text ? text::fold_ascii_lower(text.get()) : "text/plain";
}

std::string file_name(GMimeObject* leaf) {
    const char* name = g_mime_object_get_content_disposition_parameter(leaf, "filename");
    // The disposition's filename comes first; the name parameter of Content-Type is the older
    // place for it and serves as the fallback.
    if (!name || !*name) name = g_mime_object_get_content_type_parameter(leaf, "name");
    if (!name || !*name) return {};
    return decode_header_value(name);
}

std::string content_id(GMimeObject* leaf) {
    std::string id = header_text(leaf, "Content-ID");
    std::size_t start = id.find_first_not_of('<');
    if (start == std::string::npos) return {};
    std::size_t end = id.find_last_not_of('>');
    // Strips the angle brackets: "<img1@x>" has start 1 and end 6, which gives "img1@x". For a
    // value of only ">" characters, end is npos and end + 1 wraps to 0, so the result is empty.
    return id.substr(start, end + 1 - start);
}

// Gathers the results of one walk over the part tree; all levels of the recursion share the same
// instance.
struct Collectors {
    std::string text_body;
    std::string html_body;
    std::vector<ParsedAttachment> attachments;
};

// Walks the tree depth first, in message order. A multipart with children contributes nothing
// itself; each leaf ends up either as a body candidate or as an attachment. An attached message
// counts as a leaf, so its own text does not mix with the bodies of the outer mail.
void walk_mime_parts(GMimeObject* part, Collectors& out) {
    if (!part) return;
    if (GMIME_IS_MULTIPART(part) && g_mime_multipart_get_count(GMIME_MULTIPART(part)) > 0) {
        GMimeMultipart* multipart = GMIME_MULTIPART(part);
        int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            walk_mime_parts(g_mime_multipart_get_part(multipart, i), out);
        return;
    }
    std::string mime = mime_type(part);
    std::string name = file_name(part);
    std::string id = content_id(part);
    std::string disposition = text::fold_ascii_lower(text::trim_white_space(header_text(part, "Content-Disposition")));
    // A Content-ID is how HTML refers to an embedded picture, so a part that has one counts as
    // inline whatever its disposition says.
    bool is_inline = disposition.rfind("inline", 0) == 0 || !id.empty();
    // A text part with a file name or a Content-ID is an attachment, not a body.
    if ((mime == "text/plain" || mime == "text/html") && name.empty() && id.empty()) {
        std::string& body = mime == "text/plain" ? out.text_body : out.html_body;
        // The first part of each type that yields content becomes the body. An empty one leaves
        // the place open for the next, and later candidates are passed over.
        if (body.empty()) {
            const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
            body = bytes_to_utf8(content_bytes(part), charset ? charset : "");
        }
        return;
    }
    ParsedAttachment attachment;
    // The name falls back to the Content-ID and then to a fixed word, so an attachment always has
    // something to be listed under.
    attachment.filename = !name.empty() ? name : !id.empty() ? id : "Attachment";
    attachment.content_type = mime;
    attachment.content_id = id;
    attachment.is_inline = is_inline;
    attachment.data = content_bytes(part);
    out.attachments.push_back(std::move(attachment));
}

// Whether the bytes open with a header field ("Name:"); mail without one is read as plain text.
bool starts_with_header(std::string_view raw) {
    auto colon = raw.find(':');
    auto line_end = raw.find('\n');
    // The colon must come on the first line and may not be its first character.
    if (colon == std::string_view::npos || colon == 0 || (line_end != std::string_view::npos && line_end < colon))
        return false;
    for (char c : raw.substr(0, colon)) {
        // Field names are printable ASCII without spaces: "Subject: Hi" passes, "Hello there: Hi"
        // fails at the space. Bytes above 127 fail whether char is signed or not.
        if (c < 33 || c > 126) return false;
    }
    return true;
}

// A header block that runs into the body without the blank line (a line that is neither a field nor a
// continuation) gets the blank line, so the body's first lines are not lost.
std::string with_header_end(std::string_view raw) {
    std::size_t pos = 0;
    while (pos < raw.size()) {
        auto end = raw.find('\n', pos);
        std::string_view line = raw.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (line.empty() || line == "\r") return std::string(raw);
        bool continuation = line[0] == ' ' || line[0] == '\t';
        // The caller has already checked that the first line is a field, so pos is past at least
        // one header here. For "Subject: Hi\r\nHello there", the second line starts at 13 and has
        // no colon, so the blank line goes in at 13 and "Hello there" becomes the body.
        if (!continuation && !starts_with_header(line))
            return std::string(raw.substr(0, pos)) + "\r\n" + std::string(raw.substr(pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return std::string(raw);
}

// An mbox "From " separator line is not part of the message.
std::string_view without_mbox_line(std::string_view raw) {
    // The fifth character must be a space, so a "From:" header is left alone. A separator with no
    // line after it leaves nothing.
    if (raw.substr(0, 5) != "From ") return raw;
    auto end = raw.find('\n');
    return end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
}

void finish_bodies(ParsedMessage& message) {
    // Must run before the fallback below, which fills text_body from the HTML; afterwards the flag
    // could no longer tell whether the sender supplied plain text.
    message.has_plain_text = !text::is_blank(message.text_body);
    if (message.text_body.empty() && !message.html_body.empty()) message.text_body = html_to_text(message.html_body);
    message.snippet = first_characters(collapse_white_space(message.text_body), kSnippetLength);
}

// The unfolded raw value of the first field called `name`, in the header block before the first blank line.
std::string plain_header(std::string_view raw, std::string_view name) {
    std::string value;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        auto end = raw.find('\n', pos);
        std::string_view line = raw.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            // A folded line keeps its leading white space, which separates the words: "Subject:
            // Big" followed by " news" collects " Big news". Continuations of other fields are
            // ignored.
            if (inside) value.append(line);
        } else if (inside) {
            // The wanted field ended at this new field line; stopping here also keeps a later
            // duplicate from replacing it.
            break;
        } else {
            auto colon = line.find(':');
            inside =
                colon == name.size() && text::fold_ascii_lower(line.substr(0, colon)) == text::fold_ascii_lower(name);
            if (inside) value.assign(line.substr(colon + 1));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return decode_header_value(value);
}

} // namespace

// Keeps a message visible when its content is not available: the headers are read line by line,
// the bodies and attachments stay empty, and the reason stands where the snippet would be.
ParsedMessage placeholder_message(std::string_view raw, std::uint32_t uid, bool is_read, bool is_starred,
                                  const std::string& reason) {
    ParsedMessage message;
    message.uid = uid;
    message.is_read = is_read;
    message.is_starred = is_starred;
    raw = without_mbox_line(raw);
    message.subject = plain_header(raw, "Subject");
    message.to_line = plain_header(raw, "To");
    message.cc_line = plain_header(raw, "Cc");
    message.message_id = plain_header(raw, "Message-ID");
    message.in_reply_to = plain_header(raw, "In-Reply-To");
    message.reference_ids = plain_header(raw, "References");
    message.auto_submitted = plain_header(raw, "Auto-Submitted");
    message.precedence = plain_header(raw, "Precedence");
    message.return_path = plain_header(raw, "Return-Path");
    message.list_id = plain_header(raw, "List-Id");
    message.list_unsubscribe = plain_header(raw, "List-Unsubscribe");
    message.auto_response_suppress = plain_header(raw, "X-Auto-Response-Suppress");
    auto sender = split_sender(plain_header(raw, "From"));
    message.sender_name = std::move(sender.name);
    message.sender_email = std::move(sender.email);
    message.received_at = received_at_from_date(plain_header(raw, "Date"));
    message.snippet = reason;
    return message;
}

namespace {

// "joe@example.com (Joe)": an address followed by a comment, as older mail programs write From. The comment is the
// last parenthesised part, nested parentheses included; its text becomes the name.
std::optional<Sender> split_commented_address(std::string_view value) {
    if (value.empty() || value.back() != ')') return std::nullopt;
    int depth = 0;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = value.size(); i-- > 0;) {
        if (value[i] == ')') ++depth;
        if (value[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return std::nullopt;
    const auto address = text::trim_white_space(value.substr(0, open));
    if (address.empty() || !mail::is_valid_email_address(address, mail::AddressForm::display_form_accepted))
        return std::nullopt;
    // The length leaves out both outer parentheses: one at open, one at the end.
    const auto comment = text::trim_white_space(value.substr(open + 1, value.size() - open - 2));
    return Sender{std::string(comment), text::to_unicode_lower(address)};
}

} // namespace

// Tries the forms in order: an address in angle brackets, a bare address, an address with a
// comment. If none fits, the whole value becomes the name and the address stays empty, so the
// reader still sees what the header said. The address is lower-cased in each form.
Sender split_sender(std::string_view from) {
    std::string value(text::trim_white_space(from));
    auto open = value.rfind('<');
    auto close = value.rfind('>');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        std::string name(text::trim_white_space(std::string_view(value).substr(0, open)));
        auto first = name.find_first_not_of('"');
        // Removes the quotes around a display name but keeps those inside it; a name made of
        // quotes alone becomes empty.
        name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('"') + 1 - first);
        auto email = text::trim_white_space(std::string_view(value).substr(open + 1, close - open - 1));
        return {name, text::to_unicode_lower(email)};
    }
    if (mail::is_valid_email_address(value, mail::AddressForm::display_form_accepted))
        return {"", text::to_unicode_lower(value)};
    if (auto commented = split_commented_address(value)) return *commented;
    return {value, ""};
}

std::string received_at_from_date(std::string_view date) {
    ensure_gmime();
    // The copy supplies the terminating zero that the C call needs. The variable does not hide the
    // text namespace, because a name before "::" is looked up among namespaces and types only.
    std::string text(date);
    if (text::is_blank(text)) return core::rfc3339_utc_now();
    GDateTime* parsed = g_mime_utils_header_decode_date(text.c_str());
    if (!parsed) return core::rfc3339_utc_now();
    // The Unix time has the sender's offset already applied: 08:00 +0800 and 00:00 +0000 on the
    // same day give the same seconds.
    gint64 seconds = g_date_time_to_unix(parsed);
    g_date_time_unref(parsed);
    // GMime answers the epoch for a date it could not read.
    if (seconds == 0 && text.find("1970") == std::string::npos) return core::rfc3339_utc_now();
    // The formatter of the program's start time, so that the auto-reply pass compares the two as text.
    return core::rfc3339_utc(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds)));
}

ParsedMessage parse_incoming_message(std::string_view raw, std::uint32_t uid, bool is_read, bool is_starred) {
    ensure_gmime();
    ParsedMessage message;
    message.uid = uid;
    message.is_read = is_read;
    message.is_starred = is_starred;
    raw = without_mbox_line(raw);
    // Without a header there is no subject, sender or date to read, so those fields stay empty,
    // the whole input becomes the text and the arrival time is now.
    if (!starts_with_header(raw)) {
        message.text_body = bytes_to_utf8(raw);
        message.received_at = core::rfc3339_utc_now();
        finish_bodies(message);
        return message;
    }
    const std::string bytes = with_header_end(raw);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // The message format expects the headers at the very start; the mbox separator has already
    // been removed above.
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!parsed) throw ParseFailure("Unable to parse an incoming message: the bytes are not a MIME message");
    GMimeObject* top = GMIME_OBJECT(parsed.get());
    message.subject = header_text(top, "Subject");
    message.to_line = header_text(top, "To");
    message.cc_line = header_text(top, "Cc");
    message.message_id = header_text(top, "Message-ID");
    message.in_reply_to = header_text(top, "In-Reply-To");
    message.reference_ids = header_text(top, "References");
    message.auto_submitted = header_text(top, "Auto-Submitted");
    message.precedence = header_text(top, "Precedence");
    message.return_path = header_text(top, "Return-Path");
    message.list_id = header_text(top, "List-Id");
    message.list_unsubscribe = header_text(top, "List-Unsubscribe");
    message.auto_response_suppress = header_text(top, "X-Auto-Response-Suppress");
    auto sender = split_sender(header_text(top, "From"));
    message.sender_name = std::move(sender.name);
    message.sender_email = std::move(sender.email);
    message.received_at = received_at_from_date(header_text(top, "Date"));
    Collectors collectors;
    // The part tree belongs to the parsed message and is borrowed here. The collectors hold
    // copies, so the result stays valid once the GMime objects are released on return.
    walk_mime_parts(g_mime_message_get_mime_part(parsed.get()), collectors);
    message.text_body = std::move(collectors.text_body);
    message.html_body = std::move(collectors.html_body);
    message.attachments = std::move(collectors.attachments);
    finish_bodies(message);
    return message;
}

} // namespace quill::inbox
