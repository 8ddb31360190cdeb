#include "mail/smtp_greeting.h"

#include <unistd.h>

#include <algorithm>

namespace quill::mail {

namespace {

// ASCII only, whatever the locale.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter_or_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// 1 to 63 letters, digits and hyphens, with no hyphen at either end (RFC 1123 2.1).
bool is_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return is_letter_or_digit(c) || c == '-'; });
}

// A dotted name of such labels whose last is not all digits, so that it cannot be read as an IPv4 address: what
// RFC 5321 4.1.2 calls a Domain. Strict servers refuse anything else ("Invalid name", "need fully-qualified
// hostname").
bool is_domain_name(std::string_view s) {
    if (s.size() > 253 || s.find('.') == std::string_view::npos) return false;
    std::string_view last;
    for (std::string_view rest = s;;) {
        const auto dot = rest.find('.');
        last = rest.substr(0, dot);
        if (!is_label(last)) return false;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return !std::all_of(last.begin(), last.end(), is_digit);
}

} // namespace

std::string smtp_greeting_name(std::string_view host_name, std::string_view local_address) {
    if (is_domain_name(host_name)) return std::string(host_name);
    if (local_address.empty()) return "localhost";
    if (local_address.find(':') != std::string_view::npos) return "[IPv6:" + std::string(local_address) + "]";
    return "[" + std::string(local_address) + "]";
}

std::string smtp_greeting_name(std::string_view local_address) {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
    return smtp_greeting_name(buf, local_address);
}

} // namespace quill::mail
