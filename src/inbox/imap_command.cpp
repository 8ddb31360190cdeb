/*
 * Turns strings, mailbox names and UID lists into the bytes of IMAP commands. ImapCommand appends
 * each argument to its last piece and starts a new piece after a literal's size, where the sender
 * has to wait for the server; finish() closes the line and hands the pieces over.
 * encode_mailbox_name and uid_sets work apart from it and produce text that is then passed to
 * string() or atom().
 */
#include "inbox/imap_command.h"

#include <algorithm>

#include "inbox/imap_error.h"

namespace quill::inbox {

namespace {

// Long strings go as literals too: some servers cap the length of a quoted string.
constexpr std::size_t kMaxQuoted = 1000;

// CR and LF would end the command line early, and bytes above 0x7f are not allowed between quotes;
// both force a literal. Empty text passes and is sent as "".
bool can_quote(std::string_view text) {
    if (text.size() > kMaxQuoted) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x01 && u <= 0x7f && u != '\r' && u != '\n';
    });
}

// Decodes UTF-8 into code points; false on any malformed or overlong sequence or surrogate.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return false;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        for (int k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c >> 6) != 0x2) return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // Smallest code point for each sequence length, indexed by that length. The bytes C0 80
        // decode to 0, which is below 0x80 for length 2, so this overlong form of NUL is refused.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Encodes the run as big-endian UTF-16, then as base64 with "," as the last character and no
// padding. U+00E9 gives the bytes 00 E9, whose 16 bits split into 0, 14 and 1001; the last group
// is filled with zeros to 36, which gives "AOk".
void append_base64_utf16(std::string& out, const std::vector<char32_t>& run) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    std::string bytes;
    auto unit = [&](char32_t u) {
        bytes.push_back(static_cast<char>((u >> 8) & 0xff));
        bytes.push_back(static_cast<char>(u & 0xff));
    };
    for (char32_t cp : run) {
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits give D83D
            // and lower ten bits DE00.
            cp -= 0x10000;
            unit(0xd800 + (cp >> 10));
            unit(0xdc00 + (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : bytes) {
        acc = (acc << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(acc >> bits) & 0x3f]);
        }
    }
    if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3f]);
}

} // namespace

ImapCommand::ImapCommand(std::string_view tag, std::string_view name) {
    pieces_.emplace_back(std::string(tag) + " " + std::string(name));
}

ImapCommand& ImapCommand::atom(std::string_view text) {
    pieces_.back() += " ";
    pieces_.back() += text;
    return *this;
}

ImapCommand& ImapCommand::string(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw ImapError("a NUL character cannot be sent to the server");
    std::string& line = pieces_.back();
    if (can_quote(text)) {
        line += " \"";
        for (char c : text) {
            if (c == '"' || c == '\\') line.push_back('\\');
            line.push_back(c);
        }
        line.push_back('"');
        return *this;
    }
    // The size counts bytes, not characters. The line must be complete before emplace_back, which
    // may move the pieces and leave `line` dangling. Later arguments follow the literal's bytes in
    // the new piece: a two-byte user name and the password pw give "{2}\r\n", then the two bytes
    // and ` "pw"`.
    line += " {" + std::to_string(text.size()) + "}\r\n";
    pieces_.emplace_back(text);
    return *this;
}

// Moves the pieces out, so it must be the last call on the object; the other methods rely on there
// being a last piece.
std::vector<std::string> ImapCommand::finish() {
    pieces_.back() += "\r\n";
    return std::move(pieces_);
}

std::string encode_mailbox_name(std::string_view utf8) {
    std::vector<char32_t> cps;
    if (!decode_utf8(utf8, cps)) throw ImapError("the mailbox name is not valid UTF-8");
    std::string out;
    std::vector<char32_t> run;
    // Closes a pending run of non-ASCII characters before a printable one is written, so
    // neighbours share one "&...-" group: "Entwürfe" becomes "Entw&APw-rfe". A plain "&" has to be
    // written "&-", since it would otherwise open such a group.
    auto flush = [&] {
        if (run.empty()) return;
        out.push_back('&');
        append_base64_utf16(out, run);
        out.push_back('-');
        run.clear();
    };
    for (char32_t cp : cps) {
        if (cp >= 0x20 && cp <= 0x7e) {
            flush();
            out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
        } else {
            run.push_back(cp);
        }
    }
    flush();
    return out;
}

std::vector<std::string> uid_sets(std::vector<std::uint32_t> uids, std::size_t max_length) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::vector<std::string> sets;
    std::string current;
    for (std::size_t i = 0; i < uids.size();) {
        std::size_t j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        std::string part = std::to_string(uids[i]);
        if (j > i) part += ":" + std::to_string(uids[j]);
        // The extra 1 is the comma. A range is never cut, so one that is longer than max_length by
        // itself still becomes a set of its own. UIDs 1, 2, 3 and 5 give "1:3,5"; an empty list
        // gives no sets, and so no FETCH command.
        if (!current.empty() && current.size() + 1 + part.size() > max_length) {
            sets.push_back(std::move(current));
            current.clear();
        }
        if (!current.empty()) current += ',';
        current += part;
        i = j + 1;
    }
    if (!current.empty()) sets.push_back(std::move(current));
    return sets;
}

} // namespace quill::inbox
