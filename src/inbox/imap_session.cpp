/*
 * Runs one IMAP conversation: it tags commands, sends them piece by piece around their literals,
 * and reads responses back whole. Both run and run_ok go through read_until_tagged, which calls
 * read until the answer with the command's own tag arrives and hands untagged responses to the
 * caller's callback on the way. One command is in flight at a time, so another tag is an error. A
 * BYE is kept between reads to explain a connection that closes later. Network and parse failures
 * come out as ImapError.
 */
#include "inbox/imap_session.h"

#include <cstdio>
#include <optional>

#include "inbox/imap_error.h"

namespace quill::inbox {

namespace {

// A SEARCH answer for a large mailbox is one long line; a message comes as one literal.
constexpr std::size_t kMaxLine = 16u << 20;
// The per-literal limit is tested before its bytes are requested, so a huge announced size costs
// no memory.
constexpr std::uint64_t kMaxLiteral = 128u << 20;
constexpr std::uint64_t kMaxResponse = 256u << 20;
constexpr std::size_t kMaxLiterals = 1000;

// The size of the literal that ends `segment` ("... {123}"), or none.
std::optional<std::uint64_t> trailing_literal(std::string_view segment) {
    // At least one digit must stand between the braces: "{}" is ordinary text, while "{123}" has
    // its brace at 0 and yields the three characters from 1.
    if (segment.size() < 3 || segment.back() != '}') return std::nullopt;
    auto open = segment.rfind('{');
    if (open == std::string_view::npos || open + 2 > segment.size() - 1) return std::nullopt;
    auto digits = segment.substr(open + 1, segment.size() - open - 2);
    // Nineteen digits stay below 10^19, which fits in 64 bits, so the sum below cannot overflow.
    if (digits.size() > 19) throw ImapError("the server announced a literal of impossible size");
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::string net_cause(const net::NetError& e) {
    return e.what();
}

} // namespace

// Joins lines and literals into one buffer until a line ends without announcing a literal, then
// parses the whole.
ImapResponse ImapConnection::Session::read() {
    std::string wire;
    try {
        wire = line_->read_line(kMaxLine);
        std::size_t segment_start = 0;
        for (std::size_t literals = 0;; ++literals) {
            // Looks only at the line read last; literal content that happens to end in "{5}" must
            // not be taken for an announcement.
            auto size = trailing_literal(std::string_view(wire).substr(segment_start));
            if (!size) break;
            if (literals >= kMaxLiterals) throw ImapError("the server sent too many literals in one response");
            if (*size > kMaxLiteral)
                throw ImapError("the server sent a literal of " + std::to_string(*size) +
                                " bytes, more than the limit of " + std::to_string(kMaxLiteral >> 20) + " MiB");
            if (wire.size() + *size > kMaxResponse) throw ImapError("the server sent a response that is too large");
            // The line break goes back in because the parser expects it between the announcement
            // and the literal's bytes.
            wire += "\r\n";
            wire += line_->read_bytes(static_cast<std::size_t>(*size));
            segment_start = wire.size();
            wire += line_->read_line(kMaxLine);
        }
    } catch (const net::NetError& e) {
        // A server usually gives its reason in BYE and then closes, so that reason is added to the
        // bare network error.
        if (e.kind() == net::NetErrorKind::Closed && !bye_text_.empty())
            throw ImapError(net_cause(e) + ": " + bye_text_);
        throw ImapError(net_cause(e));
    }
    try {
        ImapResponse r = parse_imap_response(wire);
        // The BYE is still returned as a normal untagged response; "BYE" stands in when it has no
        // text, since an empty bye_text_ means none was seen.
        if (r.kind == ImapResponseKind::Untagged && r.status == "BYE")
            bye_text_ = r.status_text().empty() ? "BYE" : r.status_text();
        return r;
    } catch (const ImapParseError& e) {
        throw ImapError(std::string("the server sent a response that is not valid IMAP (") + e.what() + ")");
    }
}

std::string ImapConnection::Session::next_tag() {
    char buf[16];
    // Three digits are a minimum width: A001, A999, then A1000. The largest 32-bit counter still
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "A%03u", ++counter_);
    return buf;
}

ImapResponse ImapConnection::Session::read_until_tagged(const std::string& tag,
                                                        const std::function<void(const ImapResponse&)>& on_untagged,
                                                        bool stop_at_continuation) {
    for (;;) {
        ImapResponse r = read();
        switch (r.kind) {
        case ImapResponseKind::Untagged:
            if (on_untagged) on_untagged(r);
            break;
        case ImapResponseKind::Continuation:
            // Only a caller that has a literal waiting accepts "+"; after the last piece nothing
            // is left to send.
            if (stop_at_continuation) return r;
            throw ImapError("the server asked for data that was not offered");
        case ImapResponseKind::Tagged:
            if (r.tag != tag) throw ImapError("the server answered a command that was not sent (" + r.tag + ")");
            return r;
        }
    }
}

ImapResponse ImapConnection::Session::run(const std::string& name, const std::function<void(ImapCommand&)>& build,
                                          const std::function<void(const ImapResponse&)>& on_untagged) {
    std::string tag = next_tag();
    ImapCommand command(tag, name);
    if (build) build(command);
    auto pieces = command.finish();
    try {
        // Two pieces mean one literal: write the first, wait for "+", write the second, then leave
        // the loop for the final answer.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            line_->write_all(pieces[i]);
            if (i + 1 == pieces.size()) break;
            ImapResponse r = read_until_tagged(tag, on_untagged, true);
            if (r.kind == ImapResponseKind::Tagged) return r; // refused before the literal
        }
    } catch (const net::NetError& e) {
        // Covers failed writes; read has already turned its own network failures into ImapError.
        throw ImapError(net_cause(e));
    }
    return read_until_tagged(tag, on_untagged, false);
}

void ImapConnection::Session::run_ok(const std::string& name, const std::function<void(ImapCommand&)>& build,
                                     const std::function<void(const ImapResponse&)>& on_untagged) {
    ImapResponse r = run(name, build, on_untagged);
    if (r.status != "OK") {
        std::string text = r.status_text();
        throw ImapError("the server answered " + r.status + (text.empty() ? "" : ": " + text));
    }
}

} // namespace quill::inbox
