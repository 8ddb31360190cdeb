/*
 * Compares two host names by the domain a registrant would own. Both are brought to one spelling,
 * then equal text, IP addresses and a missing suffix list are settled before the Public Suffix
 * List is asked.
 */
#include "inbox/same_site_host.h"

#include <string>

#include <arpa/inet.h>
#include <libpsl.h>

#include "core/text.h"

namespace quill::inbox {

namespace {

std::string normalised_host(std::string_view host) {
    std::string name = text::to_unicode_lower(text::trim_white_space(host));
    if (name.ends_with('.')) name.pop_back();
    // Turns "[::1]" into "::1", the form inet_pton reads.
    if (name.size() > 1 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    return name;
}

bool is_ip_address(const std::string& host) {
    // Sized for IPv6, the larger of the two results.
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The list Debian keeps current (publicsuffix), else the one built into the library; loaded once.
const psl_ctx_t* suffix_list() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* loaded = psl_latest(nullptr);
        return loaded ? loaded : psl_builtin();
    }();
    return list;
}

} // namespace

bool same_registrable_domain(std::string_view first, std::string_view second) {
    const std::string a = normalised_host(first);
    const std::string b = normalised_host(second);
    if (a.empty() || b.empty()) return false;
    // Ahead of the address test, so that an IP address still matches itself.
    if (a == b) return true;
    if (is_ip_address(a) || is_ip_address(b)) return false;
    const psl_ctx_t* list = suffix_list();
    if (!list) return false;
    // The result points into `a`, or is null when there is no registrable domain, so `a` and `b`
    // must outlive the comparison.
    const char* domain_a = psl_registrable_domain(list, a.c_str());
    const char* domain_b = psl_registrable_domain(list, b.c_str());
    return domain_a && domain_b && std::string_view(domain_a) == std::string_view(domain_b);
}

} // namespace quill::inbox
