/*
 * Turns text into a Url by browser rules and writes it back, and also supplies the form encoding
 * and white-space rules. parse_url cleans the text, reads the scheme, cuts off fragment and query,
 * and hands the rest to parse_authority and parse_path, which fill the same Url. The scheme has to
 * be set first, because is_special decides which separators, encode sets and host rules apply.
 * IPv4 and IPv6 hosts are parsed to numbers and written anew, so different spellings of one
 * address serialise alike. When a step fails, the half-filled Url is dropped and the caller gets
 * none.
 */
#include "core/url.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <unicode/uidna.h>

namespace quill::core {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Expects a character that is_ascii_hex accepts; anything else gives a meaningless number. 'F' is
// lowered to 'f' and gives 15.
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    return to_lower(c) - 'a' + 10;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "file" is special without having a default port, so it is tested apart from the port table.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

// Percent-encode sets of the standard; every byte outside printable ASCII is always encoded.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// strchr also matches the terminating NUL of its list, but the range test has already taken c == 0
// by then.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    switch (set) {
    case EncodeSet::c0:
        return false;
    case EncodeSet::fragment:
        return std::strchr(" \"<>`", c) != nullptr;
    case EncodeSet::query:
        return std::strchr(" \"#<>", c) != nullptr;
    case EncodeSet::special_query:
        return std::strchr(" \"#<>'", c) != nullptr;
    case EncodeSet::path:
        return std::strchr(" \"#<>?^`{}", c) != nullptr;
    case EncodeSet::userinfo:
        return std::strchr(" \"#<>?^`{}/:;=@[\\]|", c) != nullptr;
    }
    return true;
}

// Appends to out and works on bytes, so a UTF-8 "é" becomes %C3%A9. "%" itself belongs to no set:
// an escape already in the text, such as %20, passes through instead of turning into %2520.
void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
}

// Decodes "%" only when two hex digits follow; a lone or cut-off one stays as text, so "100%"
// comes back unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_forbidden_host_char(unsigned char c) {
    return c == 0 || std::strchr("\t\n\r #/:<>?@[\\]^|", c) != nullptr;
}

// A "%" found here is one left over after parse_host has decoded the host once, so "a%2541" is
// refused rather than decoded twice.
bool is_forbidden_domain_char(unsigned char c) {
    return is_forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// --- IPv4 -------------------------------------------------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // The prefix below picks the base: "0x1f" is 31, "010" is 8 and "10" is 10. An empty part, as
    // in "1..2", is an error.
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Only a bare "0x" or "0X" can be empty by now, and it counts as zero.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : part) {
        int digit;
        if (radix == 16 && is_ascii_hex(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        value = value * radix + digit;
        // The bound lies above the largest limit in parse_ipv4, 2^32, so a value returned early is
        // still refused there. Without the stop, a long row of digits could wrap round to a small
        // number.
        if (value > 0xffffffffull * 256) return value; // already too large; stop growing
    }
    return value;
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. "a..b" gives
// "a", "" and "b". The parts are views into text and last no longer than it does.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// Decides whether a domain has to be read as IPv4. Only the last label counts, after one trailing
// dot is dropped, so "1.2.3.4." and "a.1" both qualify; the second then fails in parse_ipv4 and
// makes the host invalid instead of passing as a name.
bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return std::all_of(last.begin() + 2, last.end(), is_ascii_hex);
    return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With n numbers the last one covers 5 - n bytes. For "192.168.257" n is 3 and the limit is
    // 2^16 = 65536, so 257 fills the two low bytes and the result is 192.168.1.1.
    const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xff);
    }
    return out;
}

// --- IPv6 -------------------------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    std::optional<int> compress;
    std::size_t p = 0;
    // Reading past the end gives NUL, which is no hex digit, colon or dot, so the look-ahead below
    // needs no bounds checks of its own.
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // compress holds the index of the piece that follows "::". The "::" takes up a piece
        // itself, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave open how many zeros belong to each.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        // A dot shows that the digits just read as hex are the first number of an embedded IPv4
        // address, so p steps back and they are read again as decimal. That address fills two
        // pieces, hence the refusal when piece is already past 6.
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    // Once the first digit is 0, a further digit fails, so "01" is no valid byte.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two bytes share a piece: for 192.168 the first pass stores 192 and the second
                // 192 * 256 + 168 = 49320, which is c0a8. The index therefore moves on only after
                // the second and fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end is refused; a final "::" still has a character left here
            // and is handled by the next round.
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces read after "::" move to the end of the address, last one first, which leaves
        // the zeros in the gap. For "::1" piece is 2 and compress is 1, so one swap takes the 1
        // from index 1 to index 7.
        int swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        // Starting from a length of 1 keeps a single zero piece written as "0", and the strict
        // comparison lets the first of two equal runs win.
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (i == best_start) {
            // A piece before the run has already written its own colon, so only a run at the very
            // start needs both: "2001:db8:" plus ":" plus "1" gives "2001:db8::1".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        std::uint16_t v = address[i];
        do {
            piece.insert(piece.begin(), kHex[v & 0xf]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// --- hosts ------------------------------------------------------------------------------------------------------

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    const std::uint32_t options =
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    UIDNA* idna = uidna_openUTS46(options, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // A result that does not fit sets a failure status, so the domain is refused rather than cut
    // short.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    // Closed before the status is looked at, so the handle is released whether or not the
    // conversion worked.
    uidna_close(idna);
    if (U_FAILURE(status)) return std::nullopt;
    // Lengths and hyphen placement are not checked by browsers (VerifyDnsLength and CheckHyphens are off).
    const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Faults in the name itself are reported in info.errors and leave status a success, so both
    // have to be checked.
    if (info.errors & ~ignored) return std::nullopt;
    out.resize(length);
    if (out.empty()) return std::nullopt;
    return out;
}

// Brackets mean IPv6 for any scheme. Otherwise a special scheme gets a domain or IPv4 address, and
// other schemes get an opaque host that keeps its letter case and its escapes.
std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (!special) {
        for (const char c : input)
            if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
        std::string out;
        percent_encode(out, input, EncodeSet::c0);
        return out;
    }
    // Decoding comes first and the character check last: "ex%61mple.com" becomes "example.com",
    // while "a%2Fb" turns into "a/b" and is refused. A check of the raw input would miss that
    // slash.
    const auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return std::nullopt;
    for (const char c : *ascii)
        if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// Escaped dots count as dots in either letter case, so "%2E." climbs a level in parse_path just as
// ".." does.
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string lower;
    for (const char c : s)
        lower += to_lower(c);
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Parses a hierarchical path (the text up to "?" or "#") into segments.
void parse_path(Url& url, std::string_view text) {
    const bool special = url.is_special();
    auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
    std::size_t p = 0;
    if (p < text.size() && is_separator(text[p])) ++p;
    while (true) {
        std::size_t end = p;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        const std::string_view buffer = text.substr(p, end - p);
        const bool at_end = end >= text.size();
        if (is_double_dot(buffer)) {
            // At the root there is nothing to remove and ".." has no effect. When a dot segment
            // ends the path, an empty segment keeps the trailing slash: "/a/b/.." becomes "/a/".
            if (!url.path.empty()) url.path.pop_back();
            if (at_end) url.path.emplace_back();
        } else if (is_single_dot(buffer)) {
            if (at_end) url.path.emplace_back();
        } else {
            std::string segment;
            percent_encode(segment, buffer, EncodeSet::path);
            url.path.push_back(std::move(segment));
        }
        if (at_end) return;
        p = end + 1;
    }
}

std::string_view strip_c0_and_space(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// Splits "user:pass@host:port" and fills the URL; false on failure.
bool parse_authority(Url& url, std::string_view authority) {
    // The last "@" ends the user info and earlier ones belong to it: "a@b:c@h" gives username
    // "a%40b", password "c" and host "h".
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        percent_encode(url.username, userinfo.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos)
            percent_encode(url.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
        authority.remove_prefix(at + 1);
        // Credentials with no host after them are refused for any scheme.
        if (authority.empty()) return false;
    }
    // The port follows the last ":" outside an IPv6 literal.
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        // The scan stops at the first colon outside brackets. In "h:1:2" the port text is
        // therefore "1:2", which fails the digit check, while "[::1]:80" splits after the bracket.
        if (authority[i] == ':' && !in_brackets) {
            host_text = authority.substr(0, i);
            port_text = authority.substr(i + 1);
            break;
        }
    }
    const bool special = url.is_special();
    if (host_text.empty()) {
        if (special && url.scheme != "file") return false;
        if (port_text || !url.username.empty() || !url.password.empty()) return false;
        url.host = "";
        return true;
    }
    url.host = parse_host(host_text, special);
    if (!url.host) return false;
    if (url.scheme == "file" && *url.host == "localhost") url.host = "";
    if (port_text && !port_text->empty()) {
        if (url.scheme == "file") return false;
        std::uint32_t port = 0;
        for (const char c : *port_text) {
            if (!is_ascii_digit(c)) return false;
            port = port * 10 + (c - '0');
            // Tested after each digit, so port is at most 65535 * 10 + 9 before the test and
            // cannot overflow, however many digits follow.
            if (port > 65535) return false;
        }
        if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
    }
    return true;
}

} // namespace

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::string Url::path_text() const {
    if (opaque_path) return opaque;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
        out += "/.";
    }
    out += path_text();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view raw) {
    std::string text;
    // Tabs and line breaks vanish from inside the text too, so a URL broken across lines still
    // parses.
    for (const char c : strip_c0_and_space(raw))
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    std::string_view in = text;

    if (in.empty() || !is_ascii_alpha(in.front())) return std::nullopt;
    std::size_t colon = 0;
    while (colon < in.size() && (is_ascii_alpha(in[colon]) || is_ascii_digit(in[colon]) || in[colon] == '+' ||
                                 in[colon] == '-' || in[colon] == '.'))
        ++colon;
    // There is no base URL, so "/a" or "example.com" has nothing to be resolved against and is
    // refused. "example.com:80" does parse, with "example.com" as its scheme and "80" as an opaque
    // path.
    if (colon >= in.size() || in[colon] != ':') return std::nullopt;

    Url url;
    for (const char c : in.substr(0, colon))
        url.scheme += to_lower(c);
    in.remove_prefix(colon + 1);
    const bool special = url.is_special();

    // The fragment and the query are cut off first; neither can hold the other's delimiter earlier.
    if (const auto hash = in.find('#'); hash != std::string_view::npos) {
        url.fragment.emplace();
        percent_encode(*url.fragment, in.substr(hash + 1), EncodeSet::fragment);
        in = in.substr(0, hash);
    }
    if (const auto question = in.find('?'); question != std::string_view::npos) {
        url.query.emplace();
        percent_encode(*url.query, in.substr(question + 1), special ? EncodeSet::special_query : EncodeSet::query);
        in = in.substr(0, question);
    }

    auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool has_authority = false;
    if (special && url.scheme != "file") {
        while (!in.empty() && is_separator(in.front()))
            in.remove_prefix(1);
        has_authority = true;
    } else if (in.size() >= 2 && is_separator(in[0]) && is_separator(in[1])) {
        in.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        std::size_t end = 0;
        while (end < in.size() && !is_separator(in[end]))
            ++end;
        if (!parse_authority(url, in.substr(0, end))) return std::nullopt;
        in.remove_prefix(end);
        if (special || !in.empty()) parse_path(url, in);
    } else if (url.scheme == "file") {
        url.host = "";
        parse_path(url, in);
    } else if (!in.empty() && in.front() == '/') {
        parse_path(url, in);
    } else {
        // With no leading slash the rest is kept as one string; dot segments in it are not
        // resolved.
        url.opaque_path = true;
        percent_encode(url.opaque, in, EncodeSet::c0);
    }
    return url;
}

// Returns just the encoded pairs, without a "?". A space becomes "+" and a literal plus becomes
// %2B, which keeps the two apart: the pair "q", "a b+c" gives "q=a+b%2Bc".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto encode = [](std::string& out, std::string_view text) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == ' ') {
                out += '+';
            } else if (is_ascii_alpha(ch) || is_ascii_digit(ch) || std::strchr("*-._", c)) {
                out += ch;
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            }
        }
    };
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        encode(out, key);
        out += '=';
        encode(out, value);
    }
    return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; none for an invalid one.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
    // i moves past the sequence only on success. On failure it stays put, so a looping caller has
    // to stop or step on itself.
    const auto b0 = static_cast<unsigned char>(s[i]);
    int length;
    char32_t cp;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xe0) == 0xc0) {
        length = 2;
        cp = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        length = 3;
        cp = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + length > s.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3f);
    }
    // Holds the smallest code point for each length; a lower one is an overlong form, such as C0
    // 80 for U+0000. C2 A0 gives 2 * 64 + 32 = 160, which is U+00A0 and passes.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    i += length;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_space_or_control(char32_t c) {
    return c <= 0x20 || (c >= 0x7f && c <= 0x9f) || is_unicode_space(c);
}

} // namespace

bool has_space_or_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = decode_utf8(text, i);
        if (!cp || is_space_or_control(*cp)) return true;
    }
    return false;
}

// The result is a view into text, so it must not outlive it. Text made only of white space gives
// an empty view.
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Decoding advances a copy, so begin stays on the first character that is kept.
        std::size_t next = begin;
        const auto cp = decode_utf8(text, next);
        if (!cp || !is_unicode_space(*cp)) break;
        begin = next;
    }
    // Scans forwards and moves end behind each character that is not white space. Spaces inside
    // the text are thus taken in once something follows them, and those at the end never are.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto cp = decode_utf8(text, i);
        if (!cp) {
            // An undecodable byte counts as text to keep, and stepping over that one byte keeps
            // the loop from stalling.
            end = i + 1;
            ++i;
            continue;
        }
        if (!is_unicode_space(*cp)) end = i;
    }
    return text.substr(begin, end - begin);
}

} // namespace quill::core
