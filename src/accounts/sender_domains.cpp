/*
 * Turns what a user typed as a domain into one comparable form, and decides from a DNS answer
 * whether that domain is proved. Neither function touches the database or keeps state.
 */
#include "accounts/sender_domains.h"

#include "accounts/dns_resolver.h"
#include "core/text.h"

namespace quill::accounts {

namespace {

void strip_repeated_prefix(std::string_view& text, std::string_view prefix) {
    while (text::starts_with_ascii_ci(text, prefix))
        text.remove_prefix(prefix.size());
}

} // namespace

std::optional<std::string> normalize_sender_domain(std::string_view typed) {
    const std::string trimmed(text::trim_white_space(typed));
    std::string_view rest = trimmed;
    strip_repeated_prefix(rest, "https://");
    strip_repeated_prefix(rest, "http://");
    while (rest.ends_with('/'))
        rest.remove_suffix(1);
    std::string domain = text::to_unicode_lower(rest);
    if (domain.empty() || domain.find_first_of("@ ") != std::string::npos) return std::nullopt;
    return domain;
}

bool txt_record_proves(std::string_view record_name, std::string_view expected_value) {
    const auto answer = dns::lookup_txt(record_name);
    const auto* records = std::get_if<std::vector<std::string>>(&answer);
    // The answer holds either records or a failure; a failure means not proved.
    if (!records) return false;
    return std::any_of(records->begin(), records->end(),
                       [&](const std::string& record) { return record.find(expected_value) != std::string::npos; });
}

} // namespace quill::accounts
