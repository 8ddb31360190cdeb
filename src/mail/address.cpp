/*
 * Turns an address text into the parts a message needs: parse_mailbox cuts it at the last '@',
 * tests the left side as a dot-atom or quoted string, and has normalise_domain test and rewrite
 * the right side. The helpers are pure functions without shared state. A refusal travels back as
 * the string alternative of the variant, so callers look at which alternative they hold before
 * using the Mailbox.
 */
#include "mail/address.h"

#include <arpa/inet.h>

#include <glib.h>

namespace quill::mail {

namespace {

// The dot is among the specials, so is_dot_atom has to deal with dots before it asks here. Bytes
// from 0x80 up are refused, which keeps unquoted local parts ASCII.
bool is_atext(unsigned char c) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7f) return false;
    static constexpr std::string_view specials = "()<>[]:;@\\,.\"";
    return specials.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_dot_atom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    char prev = 0;
    for (char c : s) {
        if (c == '.') {
            if (prev == '.') return false;
        } else if (!is_atext(static_cast<unsigned char>(c))) {
            return false;
        }
        prev = c;
    }
    return true;
}

// RFC 5322 quoted-string without folding white space; control characters are refused outright, because
// the address also goes into the SMTP envelope.
bool is_quoted_string(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x7f) return false;
        if (c == '"') return false;
        if (c == '\\') {
            // With the four characters "a\" the backslash sits at i = 2 and i + 2 reaches the
            // size, so the text is refused.
            if (i + 2 >= s.size()) return false; // the escape would eat the closing quote
            // Stepping i over the escaped character keeps an escaped quote away from the
            // bare-quote test above.
            auto next = static_cast<unsigned char>(s[++i]);
            if (next < 0x20 || next >= 0x7f) return false;
        }
    }
    return true;
}

bool is_ipv4(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& s) {
    in6_addr a{};
    return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

bool is_ldh_domain(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing dot is noticed: for "a." the second round starts
    // at 2, finds an empty label and refuses the domain.
    while (start <= s.size()) {
        auto end = s.find('.', start);
        if (end == std::string_view::npos) end = s.size();
        auto label = s.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        start = end + 1;
        if (end == s.size()) break;
    }
    return true;
}

// The domain in the form that goes on the wire, or nothing when it is not a domain or IP address.
std::optional<std::string> normalise_domain(const std::string& domain) {
    if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
        std::string inner = domain.substr(1, domain.size() - 2);
        if (is_ipv4(inner)) return domain;
        // The tag is optional on input but present on output: "[::1]" becomes "[IPv6:::1]".
        if (inner.rfind("IPv6:", 0) == 0) inner.erase(0, 5);
        if (is_ipv6(inner)) return "[IPv6:" + inner + "]";
        return std::nullopt;
    }
    if (is_ipv4(domain)) return "[" + domain + "]";
    if (is_ipv6(domain)) return "[IPv6:" + domain + "]";
    for (unsigned char c : domain) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    // The GLib host name functions below expect valid UTF-8.
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr)) return std::nullopt;
    std::string ascii = domain;
    if (g_hostname_is_non_ascii(domain.c_str())) {
        gchar* converted = g_hostname_to_ascii(domain.c_str());
        if (!converted) return std::nullopt;
        ascii = converted;
        g_free(converted);
    }
    // Checked after the conversion, so the limits of 63 and 253 count the ASCII form that is sent.
    if (!is_ldh_domain(ascii)) return std::nullopt;
    return ascii;
}

} // namespace

bool has_non_whitespace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

std::string trim_ascii(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::variant<Mailbox, std::string> parse_mailbox(const std::string& address, const std::optional<std::string>& name) {
    const std::string prefix = "Invalid email address " + address + ": ";
    // The last '@' separates the parts, since a quoted local part may hold one itself, as in
    // "a@b"@example.com.
    auto at = address.rfind('@');
    if (at == std::string::npos) return prefix + "Missing domain or user";
    std::string local = address.substr(0, at);
    if (!is_dot_atom(local) && !is_quoted_string(local)) return prefix + "Invalid email user";
    auto domain = normalise_domain(address.substr(at + 1));
    if (!domain) return prefix + "Invalid email domain";
    Mailbox box{local + "@" + *domain, std::nullopt};
    if (name && has_non_whitespace(*name)) box.name = *name;
    return box;
}

} // namespace quill::mail
