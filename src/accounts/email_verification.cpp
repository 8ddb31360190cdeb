#include "accounts/email_verification.h"

#include "accounts/dns_resolver.h"

namespace quill::accounts {

namespace {

records::EmailCheckResult verdict(std::string email, std::string status, std::string detail, bool syntax_valid,
                                  std::optional<bool> domain_has_mx) {
    return {std::move(email), std::move(status), std::move(detail), syntax_valid, domain_has_mx};
}

} // namespace

records::EmailCheckResult verify_email_address(std::string_view address, mail::AddressForm form) {
    std::string email = mail::normalize_email_address(address);
    if (!mail::has_valid_address_syntax(email, form))
        return verdict(std::move(email), "invalid", "The email address syntax is invalid.", false, std::nullopt);

    // After the last '@' of the whole text: for a display form that includes the closing '>', which no DNS
    // name can hold, so such a check ends inconclusive.
    const std::string domain = email.substr(email.rfind('@') + 1);
    auto answer = dns::lookup_mx(domain);
    if (const auto* failed = std::get_if<dns::Failure>(&answer)) {
        if (failed->kind == dns::FailureKind::setup)
            return verdict(std::move(email), "risky", "DNS verification could not start: " + failed->text, true,
                           std::nullopt);
        return verdict(std::move(email), "risky", "The DNS lookup was inconclusive: " + failed->text, true,
                       std::nullopt);
    }
    const auto& records = std::get<std::vector<dns::MxRecord>>(answer);
    // A null MX (RFC 7505) says in so many words that the domain takes no mail.
    const bool null_mx =
        std::any_of(records.begin(), records.end(), [](const dns::MxRecord& mx) { return mx.exchange.empty(); });
    if (records.empty() || null_mx)
        return verdict(std::move(email), "invalid", "The domain does not publish an MX record.", true, false);
    return verdict(std::move(email), "valid", "Syntax is valid and the domain publishes an MX record.", true, true);
}

} // namespace quill::accounts
