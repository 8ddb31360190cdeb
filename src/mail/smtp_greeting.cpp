#include "mail/smtp_greeting.h"

#include <unistd.h>

#include <cctype>

namespace quill::mail {

namespace {

// Letters, digits, hyphens and dots, with at least one dot and no empty label.
bool is_qualified_name(std::string_view s) {
    if (s.empty() || s.size() > 253 || s.front() == '.' || s.back() == '.' || s.front() == '-') return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    }
    return s.find('.') != std::string_view::npos && s.find("..") == std::string_view::npos;
}

} // namespace

std::string smtp_greeting_name(std::string_view host_name, std::string_view local_address) {
    if (is_qualified_name(host_name)) return std::string(host_name);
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
