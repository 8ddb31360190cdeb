/*
 * Parses one server response, held in memory with its literals in place, into an ImapResponse, and
 * reads the items of a FETCH out of it. The first character decides between continuation, untagged
 * and tagged; a Reader then moves a single position forward through the bytes, and its methods
 * build on one another from words up to nested lists. Text that breaks the grammar ends in
 * ImapParseError with the byte position. The line break that ends the response must already be
 * removed, as the parser accepts none there.
 */
#include "inbox/imap_response.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "inbox/imap_error.h"

namespace quill::inbox {

namespace {

// value() calls itself for each nested list, so without a limit the server's input could exhaust
// the stack. Sixty-four lists inside one another are accepted, a sixty-fifth is not.
constexpr std::size_t kMaxDepth = 64;

// "[" counts as an atom character here, so callers must deal with it themselves: atom() reads the
// whole section, word() stops in front of it.
bool is_atom_char(unsigned char c) {
    if (c <= 0x1f || c >= 0x7f) return false;
    switch (c) {
    case '(':
    case ')':
    case '{':
    case ' ':
    case '%':
    case '"':
    case '\\':
    case ']':
        return false;
    default:
        return true;
    }
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool is_status_word(const std::string& w) {
    return w == "OK" || w == "NO" || w == "BAD" || w == "BYE" || w == "PREAUTH";
}

// A cursor over the response. It views the caller's bytes without copying them, so they must
// outlive the Reader; what it returns are copies. A failed take() leaves the position alone, which
// lets callers try one form after another.
class Reader {
  public:
    explicit Reader(std::string_view wire) : s_(wire) {}

    [[noreturn]] void fail(std::string_view why) const {
        std::string text(why);
        text += " at byte ";
        text += std::to_string(pos_);
        throw ImapParseError(text);
    }
    bool done() const { return pos_ >= s_.size(); }
    char peek() const { return done() ? '\0' : s_[pos_]; }
    bool take(char c) {
        // peek() also gives NUL at the end of the input, so done() is needed to tell the end from
        // a real NUL byte.
        if (peek() != c || done()) return false;
        ++pos_;
        return true;
    }
    void expect(char c, std::string_view what) {
        if (take(c)) return;
        std::string why = "expected ";
        why += what;
        fail(why);
    }

    // A run of atom characters, with an optional leading backslash (flags) and bracketed sections
    // ("BODY[HEADER.FIELDS (FROM)]<0>"), whose inside may hold spaces and parentheses.
    std::string atom() {
        std::size_t start = pos_;
        if (peek() == '\\') {
            ++pos_;
            if (take('*')) return std::string(s_.substr(start, pos_ - start));
        }
        while (!done()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '[') {
                // The section is taken in one step up to "]", which keeps "BODY[HEADER.FIELDS
                // (FROM)]" a single atom. Without this the space inside would end the name and
                // throw the name and value pairs of a FETCH out of step.
                auto close = s_.find(']', pos_);
                if (close == std::string_view::npos) fail("unclosed section");
                for (std::size_t i = pos_ + 1; i < close; ++i) {
                    unsigned char in = static_cast<unsigned char>(s_[i]);
                    if (in < 0x20 || in >= 0x7f || in == '[') fail("bad character in a section");
                }
                pos_ = close + 1;
                continue;
            }
            if (!is_atom_char(c)) break;
            ++pos_;
        }
        // Refuses an empty atom and a lone backslash. Callers depend on the result having at least
        // one character.
        if (pos_ == start || (pos_ == start + 1 && s_[start] == '\\')) fail("expected an atom");
        return std::string(s_.substr(start, pos_ - start));
    }

    std::string quoted() {
        expect('"', "a quoted string");
        std::string out;
        for (;;) {
            if (done()) fail("unterminated quoted string");
            char c = s_[pos_++];
            if (c == '"') return out;
            if (c == '\\') {
                // Only a quote and a backslash may be escaped, so "\n" written as two characters
                // is an error and not a line break.
                if (done() || (s_[pos_] != '"' && s_[pos_] != '\\')) fail("bad escape in a quoted string");
                c = s_[pos_++];
            } else if (c == '\r' || c == '\n' || c == '\0') {
                fail("line break in a quoted string");
            }
            out.push_back(c);
        }
    }

    std::uint64_t number_text(std::string_view digits) const {
        // Nineteen digits reach at most 9999999999999999999, which fits into 64 bits, so the loop
        // cannot overflow.
        if (digits.empty() || digits.size() > 19) fail("bad number");
        std::uint64_t n = 0;
        for (char d : digits) {
            if (d < '0' || d > '9') fail("bad number");
            n = n * 10 + static_cast<std::uint64_t>(d - '0');
        }
        return n;
    }

    std::string literal() {
        expect('{', "a literal");
        auto close = s_.find('}', pos_);
        if (close == std::string_view::npos) fail("unclosed literal size");
        std::uint64_t size = number_text(s_.substr(pos_, close - pos_));
        pos_ = close + 1;
        if (s_.substr(pos_, 2) != "\r\n") fail("literal size not followed by a line break");
        pos_ += 2;
        // Compares with the bytes that are left instead of adding to pos_, because the sum could
        // wrap round for a huge announced size. The content is then taken as it is, including line
        // breaks, quotes and brackets.
        if (size > s_.size() - pos_) fail("literal shorter than announced");
        std::string out(s_.substr(pos_, static_cast<std::size_t>(size)));
        pos_ += static_cast<std::size_t>(size);
        return out;
    }

    // The first character selects the form. `depth` is the number of lists already open around
    // this value.
    ImapValue value(std::size_t depth) {
        ImapValue v;
        char c = peek();
        if (done()) fail("expected a value");
        if (c == '(') {
            if (depth >= kMaxDepth) fail("lists nested too deeply");
            ++pos_;
            v.kind = ImapValue::Kind::List;
            if (take(')')) return v;
            for (;;) {
                v.items.push_back(value(depth + 1));
                if (take(')')) return v;
                expect(' ', "a space or ')'");
            }
        }
        if (c == '"') {
            v.kind = ImapValue::Kind::String;
            v.text = quoted();
            return v;
        }
        if (c == '{') {
            v.kind = ImapValue::Kind::String;
            v.text = literal();
            return v;
        }
        v.text = atom();
        // Only a bare NIL gets here; a quoted "NIL" has already returned as a string. The digit
        // test cannot succeed on empty text, since atom() never returns any. A digit run of more
        // than 19 characters fails instead of staying an atom.
        if (upper(v.text) == "NIL") {
            v.kind = ImapValue::Kind::Nil;
        } else if (std::all_of(v.text.begin(), v.text.end(), [](char d) { return d >= '0' && d <= '9'; })) {
            v.kind = ImapValue::Kind::Number;
            v.number = number_text(v.text);
        }
        return v;
    }

    // Values separated by single spaces up to the end; one trailing space is tolerated.
    std::vector<ImapValue> values() {
        std::vector<ImapValue> out;
        while (!done()) {
            out.push_back(value(0));
            if (done()) break;
            expect(' ', "a space between values");
        }
        return out;
    }

    // resp-text: an optional "[code]" and free text up to the end.
    void resp_text(ImapResponse& r) {
        // "[UIDVALIDITY 42] ready" gives the code "UIDVALIDITY 42" and the text "ready". The code
        // keeps its argument and its case, and it ends at the first "]".
        if (take('[')) {
            auto close = s_.find(']', pos_);
            if (close == std::string_view::npos) fail("unclosed response code");
            r.code = std::string(s_.substr(pos_, close - pos_));
            if (r.code.empty()) fail("empty response code");
            pos_ = close + 1;
            take(' ');
        }
        r.text = std::string(s_.substr(pos_));
        // The explicit length of 3 makes the NUL part of the set; a plain C string would end
        // before it.
        if (r.text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) fail("line break in a text");
        pos_ = s_.size();
    }

    std::string word() {
        std::size_t start = pos_;
        while (!done() && is_atom_char(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '[')
            ++pos_;
        if (pos_ == start) fail("expected a word");
        return std::string(s_.substr(start, pos_ - start));
    }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Handles what follows "* ". A status word takes free text, other names take parsed values: "12
// FETCH (UID 7)" gives number 12, name FETCH and one list, while "SEARCH 2 3" gives no number and
// two values.
ImapResponse parse_untagged(Reader& in) {
    ImapResponse r;
    r.kind = ImapResponseKind::Untagged;
    std::string first = in.word();
    std::string first_upper = upper(first);
    if (is_status_word(first_upper)) {
        r.status = first_upper;
        if (in.take(' ')) in.resp_text(r);
        return r;
    }
    if (std::all_of(first.begin(), first.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        r.number = in.number_text(first);
        in.expect(' ', "a space after the message number");
        r.name = upper(in.word());
    } else {
        r.name = first_upper;
    }
    if (in.take(' ')) r.values = in.values();
    return r;
}

} // namespace

// Puts the code back in front of the text, so an error message shows both, as in "[ALERT] Too many
// connections".
std::string ImapResponse::status_text() const {
    if (code.empty()) return text;
    return "[" + code + "]" + (text.empty() ? "" : " " + text);
}

ImapResponse parse_imap_response(std::string_view wire) {
    Reader in(wire);
    if (in.take('+')) {
        ImapResponse r;
        r.kind = ImapResponseKind::Continuation;
        if (in.take(' ')) in.resp_text(r);
        return r;
    }
    if (in.take('*')) {
        in.expect(' ', "a space after '*'");
        return parse_untagged(in);
    }
    ImapResponse r;
    r.kind = ImapResponseKind::Tagged;
    r.tag = in.word();
    in.expect(' ', "a space after the tag");
    r.status = upper(in.word());
    // BYE and PREAUTH are valid only in untagged responses, so this list is shorter than the one
    // in is_status_word.
    if (r.status != "OK" && r.status != "NO" && r.status != "BAD") in.fail("unknown tagged status " + r.status);
    if (in.take(' ')) in.resp_text(r);
    // resp_text reads to the end, so bytes are left over only when something other than a space
    // follows the status, as in "A1 OK(".
    if (!in.done()) in.fail("unexpected bytes after the status");
    return r;
}

FetchItems read_fetch_items(const ImapResponse& response) {
    FetchItems items;
    if (response.name != "FETCH" || !response.number || response.values.size() != 1 ||
        response.values[0].kind != ImapValue::Kind::List)
        throw ImapParseError("malformed FETCH response");
    items.sequence = *response.number;
    const auto& list = response.values[0].items;
    // The list alternates names and values, as in (UID 7 FLAGS (\Seen)). An odd count would make
    // the loop read past its end.
    if (list.size() % 2 != 0) throw ImapParseError("FETCH items without a value");
    for (std::size_t i = 0; i < list.size(); i += 2) {
        const ImapValue& key = list[i];
        const ImapValue& value = list[i + 1];
        if (key.kind != ImapValue::Kind::Atom) throw ImapParseError("FETCH item name is not an atom");
        std::string name = upper(key.text);
        // Names that match none of the three are skipped with their value, so extra items do no
        // harm. If a name comes twice, the later value replaces the earlier one.
        if (name == "UID") {
            if (value.kind != ImapValue::Kind::Number || value.number == 0 ||
                value.number > std::numeric_limits<std::uint32_t>::max())
                throw ImapParseError("bad UID in a FETCH response");
            items.uid = static_cast<std::uint32_t>(value.number);
        } else if (name == "FLAGS") {
            if (value.kind != ImapValue::Kind::List) throw ImapParseError("FLAGS is not a list");
            std::vector<std::string> flags;
            for (const auto& f : value.items) {
                if (f.kind != ImapValue::Kind::Atom) throw ImapParseError("a flag is not an atom");
                flags.push_back(f.text);
            }
            items.flags = std::move(flags);
        } else if (name == "BODY[]") {
            // An empty string is a body of no bytes, while NIL leaves the body unset, and a fetch
            // with bodies then leaves the message out unless another response supplies one.
            if (value.kind == ImapValue::Kind::String)
                items.body = value.text;
            else if (value.kind != ImapValue::Kind::Nil)
                throw ImapParseError("BODY[] is not a string");
        }
    }
    return items;
}

} // namespace quill::inbox
