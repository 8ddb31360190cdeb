/*
 * Turns one email into the bytes of a MIME message plus the sender and recipient addresses for the
 * SMTP envelope. build_message parses the addresses, hangs the text parts and attachments under a
 * multipart tree, and writes the whole through GMime into a string. A bad address, Message-ID or
 * attachment type ends the build with a non-retryable SendFailure. From and To names whose spaces
 * GMime would lose are patched just before writing, once the other headers are set.
 */
#include "mail/message_builder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <gmime/gmime.h>

#include "mail/address.h"
#include "mail/message_id.h"

namespace quill::mail {

namespace {

// Owns one GObject reference. GMime containers take a reference of their own when something is
// added, so letting a GPtr go after an add leaves the object alive inside its parent.
struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* o) const { g_mime_format_options_free(o); }
};
struct DateTimeUnref {
    void operator()(GDateTime* d) const { g_date_time_unref(d); }
};

void ensure_gmime() {
    // Builds may run on several threads at once; call_once makes the others wait until g_mime_init
    // has finished, and keeps it to one run per process. No GMime call may come before this.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Header values never carry raw control characters: a CR or LF would start a header of its own.
std::string header_safe(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the
        // test below 0x20 and turn UTF-8 text into spaces. Each control character becomes one
        // space, so the length stays the same.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return out;
}

// Text parts carry CRLF line ends whatever their transfer encoding: 7-bit and quoted-printable would get them from
// the writer, but base64 keeps the bytes it is given, so the text is made CRLF before any encoding.
std::string crlf_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // A CR followed by LF is one line end, so the LF is skipped: "a\r\nb\nc\rd" becomes
            // "a\r\nb\r\nc\r\nd", and text already in CRLF comes out unchanged.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// RFC 5322 allows 998 characters on a line; a quoted name that would not fit goes as encoded words, which fold.
constexpr std::size_t kMaxQuotedHeaderLine = 998;
// Bytes of UTF-8 per encoded word: 45 give 60 base64 characters, within the 75 an encoded word may have.
constexpr std::size_t kEncodedWordBytes = 45;

bool is_printable_ascii(const std::string& text) {
    // Bytes from 0x80 up fail with either kind of char: they are negative where char is signed and
    // not below 0x7f where it is unsigned. Empty text passes.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

std::string quoted_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Base64 encoded words, split between UTF-8 characters and folded; the spaces travel inside the encoded text.
std::string encoded_words(const std::string& text) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.size(), start + kEncodedWordBytes);
        // Steps back while the next word would begin on a UTF-8 continuation byte (10xxxxxx). With
        // 44 ASCII letters and then a two-byte character, end drops from 45 to 44 and the
        // character opens the next word whole. The end > start + 1 bound leaves at least one byte
        // per word, so the loop advances even on malformed text.
        while (end > start + 1 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data() + start), end - start);
        // Decoders drop white space between adjacent encoded words, so the fold adds no space to
        // the name.
        if (!out.empty()) out += "\n ";
        out += std::string("=?utf-8?b?") + encoded + "?=";
        g_free(encoded);
        start = end;
    }
    return out;
}

// GMime writes a display name as a phrase, which loses its leading and trailing spaces, and in whose unquoted words
// a run of spaces reads as one. Such a name is written again in a form that keeps every space: a quoted string
// when it is ASCII, else encoded words (GMime already keeps the inner spaces of those).
void keep_name_spaces(GMimeMessage* msg, const char* header, const Mailbox& box, GMimeFormatOptions* options) {
    if (!box.name) return;
    const std::string name = header_safe(*box.name);
    const bool ascii = is_printable_ascii(name);
    const bool outer_space = !name.empty() && (name.front() == ' ' || name.back() == ' ');
    // Names with a space at either end, or with a double space in pure ASCII, go on: " Ann" and
    // "Ann  Lee" are rewritten, "Ann Lee" keeps GMime's form. The tests see the header_safe form,
    // so a leading tab counts as a space.
    if (!outer_space && !(ascii && name.find("  ") != std::string::npos)) return;
    GMimeHeader* field = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(msg)), header);
    if (!field) return;
    GPtr<InternetAddress> bare(internet_address_mailbox_new(nullptr, box.address.c_str()));
    gchar* address = internet_address_to_string(bare.get(), options, TRUE);
    const std::string angle_address = std::string(" <") + address + ">";
    g_free(address);
    std::string phrase = quoted_string(name);
    // The 2 stands for the colon and space after the header name; angle_address already includes
    // its own leading space.
    if (!ascii || std::strlen(header) + 2 + phrase.size() + angle_address.size() > kMaxQuotedHeaderLine)
        phrase = encoded_words(name);
    // A raw value is written as it stands, so it has to bring the space after the colon and the
    // closing newline itself.
    g_mime_header_set_raw_value(field, (" " + phrase + angle_address + "\n").c_str());
}

bool is_token_char(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    static constexpr std::string_view tspecials = "()<>@,;:\\\"/[]?=";
    return tspecials.find(static_cast<char>(c)) == std::string_view::npos;
}

std::size_t skip_space(const std::string& s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

std::size_t read_token(const std::string& s, std::size_t i) {
    while (i < s.size() && is_token_char(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

std::size_t read_quoted(const std::string& s, std::size_t i) { // i at the opening quote; npos when unclosed
    // A backslash takes the next character with it, so an escaped quote does not end the string; a
    // backslash as the last character leaves it unclosed.
    for (++i; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') return i + 1;
        if (c < 0x20 && c != '\t') return std::string::npos;
        if (c == '\\' && ++i >= s.size()) return std::string::npos;
    }
    return std::string::npos;
}

InternetAddress* make_address(const Mailbox& box) {
    InternetAddress* ia =
        internet_address_mailbox_new(box.name ? header_safe(*box.name).c_str() : nullptr, box.address.c_str());
    internet_address_set_charset(ia, "utf-8");
    return ia;
}

void add_address(GMimeMessage* msg, GMimeAddressType type, const Mailbox& box) {
    GPtr<InternetAddress> ia(make_address(box));
    internet_address_list_add(g_mime_message_get_addresses(msg, type), ia.get());
}

GMimeDataWrapper* wrap_bytes(const std::string& bytes) {
    // The memory stream copies the bytes, so the caller's string may be a temporary, as it is in
    // text_part. The returned wrapper keeps the stream alive and belongs to the caller.
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT);
}

GPtr<GMimePart> text_part(const char* subtype, const std::string& text) {
    GPtr<GMimePart> part(g_mime_part_new_with_type("text", subtype));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    GPtr<GMimeDataWrapper> content(wrap_bytes(crlf_line_ends(text)));
    g_mime_part_set_content(part.get(), content.get());
    // The choice is made by scanning the content, so the content must be set beforehand. The 7-bit
    // constraint leaves short-lined ASCII text as it is and has 8-bit text encoded.
    g_mime_part_set_content_encoding(part.get(),
                                     g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT));
    return part;
}

void set_param_charset(GMimeParamList* list, const char* name) {
    if (GMimeParam* p = list ? g_mime_param_list_get_parameter(list, name) : nullptr)
        g_mime_param_set_charset(p, "UTF-8");
}

GPtr<GMimePart> attachment_part(const MailAttachment& a) {
    GPtr<GMimePart> part(g_mime_part_new());
    GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, a.content_type.c_str()));
    g_mime_object_set_content_type(GMIME_OBJECT(part.get()), type.get());
    // This sets both the filename of Content-Disposition and the name of Content-Type, so it must
    // follow the content type: setting the type later would throw the name away.
    g_mime_part_set_filename(part.get(), header_safe(a.filename).c_str());
    set_param_charset(
        g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(part.get()))),
        "filename");
    set_param_charset(g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part.get()))),
                      "name");
    GPtr<GMimeDataWrapper> content(wrap_bytes(a.data));
    g_mime_part_set_content(part.get(), content.get());
    // Base64 keeps the bytes exact whatever they hold; line-end conversion never touches them.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

SendFailure failure(std::string message) {
    return SendFailure{std::move(message), false};
}

// Parses an address for the message, adding it to the envelope list when given.
std::variant<Mailbox, std::string> parse_for(const std::string& address, const std::optional<std::string>& name,
                                             std::vector<std::string>* envelope) {
    auto parsed = parse_mailbox(address, name);
    if (auto* box = std::get_if<Mailbox>(&parsed); box && envelope) envelope->push_back(box->address);
    return parsed;
}

} // namespace

// Walks the text once, with i at the next unread character and end just past the last token or
// quoted value. For "text/plain; charset=utf-8" the tokens end at 4, 10, 19 and 25, the last being
// the length, so the loop stops and nullopt is returned. Spaces and tabs are allowed around "/",
// ";" and "="; "a/b;;" fails with "invalid parameter name".
std::optional<std::string> content_type_error(const std::string& s) {
    std::size_t i = skip_space(s, 0);
    std::size_t end = read_token(s, i);
    if (end == i) return "missing media type";
    i = skip_space(s, end);
    if (i >= s.size() || s[i] != '/') return "missing \"/\" between type and subtype";
    i = skip_space(s, i + 1);
    end = read_token(s, i);
    if (end == i) return "missing media subtype";
    i = skip_space(s, end);
    while (i < s.size()) {
        if (s[i] != ';') return "unexpected character after the media type";
        i = skip_space(s, i + 1);
        if (i >= s.size()) break; // a trailing ";" is tolerated
        end = read_token(s, i);
        if (end == i) return "invalid parameter name";
        i = skip_space(s, end);
        if (i >= s.size() || s[i] != '=') return "parameter without a value";
        i = skip_space(s, i + 1);
        if (i < s.size() && s[i] == '"') {
            end = read_quoted(s, i);
            if (end == std::string::npos) return "unterminated quoted parameter value";
        } else {
            end = read_token(s, i);
            if (end == i) return "invalid parameter value";
        }
        i = skip_space(s, end);
    }
    return std::nullopt;
}

std::variant<BuiltMessage, SendFailure> build_message(const SmtpServer& server, const OutgoingEmail& email) {
    ensure_gmime();
    BuiltMessage built;

    std::optional<std::string> message_id;
    if (email.message_id) {
        message_id = normalize_message_id(*email.message_id);
        if (!message_id) return failure("Unable to build the email: invalid Message-ID " + *email.message_id);
    }

    auto from = parse_mailbox(server.from_email, server.from_name);
    if (auto* err = std::get_if<std::string>(&from)) return failure(*err);
    built.envelope_from = std::get<Mailbox>(from).address;
    auto to = parse_for(email.to_email, email.recipient_name, &built.recipients);
    if (auto* err = std::get_if<std::string>(&to)) return failure(*err);

    GPtr<GMimeMessage> msg(g_mime_message_new(FALSE));
    add_address(msg.get(), GMIME_ADDRESS_TYPE_FROM, std::get<Mailbox>(from));
    add_address(msg.get(), GMIME_ADDRESS_TYPE_TO, std::get<Mailbox>(to));
    g_mime_message_set_subject(msg.get(), header_safe(email.subject).c_str(), "utf-8");
    // Generating waits until here because the domain comes from the parsed From address. Both
    // sources give the ID in angle brackets, which the next line cuts off since GMime adds its
    // own.
    if (!message_id) message_id = generate_message_id(built.envelope_from);
    g_mime_message_set_message_id(msg.get(), message_id->substr(1, message_id->size() - 2).c_str());

    for (const auto& cc : email.cc_emails) {
        auto box = parse_for(cc, std::nullopt, &built.recipients);
        if (auto* err = std::get_if<std::string>(&box)) return failure(*err);
        add_address(msg.get(), GMIME_ADDRESS_TYPE_CC, std::get<Mailbox>(box));
    }
    // There is no add_address here: Bcc addresses are checked and join the envelope, but the
    // message never shows them.
    for (const auto& bcc : email.bcc_emails) {
        auto box = parse_for(bcc, std::nullopt, &built.recipients);
        if (auto* err = std::get_if<std::string>(&box)) return failure(*err);
    }
    if (has_non_whitespace(server.reply_to_email)) {
        auto box = parse_mailbox(server.reply_to_email);
        if (auto* err = std::get_if<std::string>(&box)) return failure(*err);
        add_address(msg.get(), GMIME_ADDRESS_TYPE_REPLY_TO, std::get<Mailbox>(box));
    }

    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    GPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
    // In multipart/alternative the last part is the preferred one, so HTML has to follow plain
    // text.
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(text_part("plain", email.text_body).get()));
    if (has_non_whitespace(email.html_body))
        g_mime_multipart_add(alternative.get(), GMIME_OBJECT(text_part("html", email.html_body).get()));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(alternative.get()));
    for (const auto& attachment : email.attachments) {
        // The check runs before attachment_part hands the type to GMime's parser, and its reason
        // completes the failure sentence.
        if (auto reason = content_type_error(attachment.content_type))
            return failure("Attachment " + attachment.filename + " has an invalid content type: " + *reason);
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(attachment_part(attachment).get()));
    }

    g_mime_object_set_header(GMIME_OBJECT(msg.get()), "MIME-Version", "1.0", nullptr);
    for (const auto& [name, value] : email.extra_headers)
        g_mime_object_set_header(GMIME_OBJECT(msg.get()), name.c_str(), header_safe(value).c_str(), nullptr);
    std::unique_ptr<GDateTime, DateTimeUnref> now(g_date_time_new_now_local());
    g_mime_message_set_date(msg.get(), now.get());
    g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixed.get()));

    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    g_mime_format_options_set_param_encoding_method(options.get(), GMIME_PARAM_ENCODING_METHOD_RFC2231);
    // Must come after add_address, because it overwrites the header text that GMime derives from
    // the address list.
    keep_name_spaces(msg.get(), "From", std::get<Mailbox>(from), options.get());
    keep_name_spaces(msg.get(), "To", std::get<Mailbox>(to), options.get());
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), options.get(), out.get()) < 0)
        return failure("Unable to build the email: the message could not be written");
    // The byte array belongs to the stream, so its contents are copied before out is released; the
    // explicit length means no terminating zero is needed.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    built.data.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    return built;
}

} // namespace quill::mail
