/*
 * Checks a typed Reply-To address and builds the sentence for a failed verification or test mail.
 * The advice comes from searching the failure text for known words, from the most telling group to
 * the least, so the order of the tests decides which advice a text with several matches gets.
 */
#include "accounts/smtp_rules.h"

#include <initializer_list>

#include "commands/errors.h"
#include "core/text.h"
#include "mail/address_syntax.h"

namespace quill::accounts {

namespace {

// Plain substring search that respects case, so callers pass lower-case text and words.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const auto word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

std::string_view advice_for(std::string_view failure, std::string_view provider) {
    const std::string lower = text::to_unicode_lower(failure);
    // Login words come first because such failures may also mention the connection. Likewise
    // "Connection timed out" gets the time-out advice and "TLS connection failed" the TLS advice,
    // since "connection" is tested last.
    if (contains_any(lower, {"535", "authentication", "credentials"})) {
        if (provider == "google")
            return "Google rejected the login. Enable 2-Step Verification and use a Google App Password, not the "
                   "normal account password.";
        return "The server rejected the username or password. Confirm whether the provider requires an app-specific "
               "password.";
    }
    if (contains_any(lower, {"timed out", "timeout"}))
        return "The server did not respond within 30 seconds. Check the host, port, firewall, VPN, and security mode.";
    if (contains_any(lower, {"tls", "certificate"}))
        return "The TLS connection failed. Port 465 normally uses TLS; port 587 normally uses STARTTLS.";
    if (contains_any(lower, {"connection", "refused"}))
        return "Quillstone could not connect to that host and port. Check the server address, port, firewall, and "
               "provider SMTP access.";
    return "Check the SMTP host, port, security mode, credentials, From address, and provider SMTP permissions.";
}

} // namespace

std::string validate_reply_to(std::string_view typed) {
    std::string reply_to = mail::normalize_email_address(typed);
    // Empty is a valid answer here, as a Reply-To is optional.
    if (reply_to.empty()) return reply_to;
    if (!mail::has_valid_address_syntax(reply_to, mail::AddressForm::address_only))
        throw commands::UserError("Enter a valid Reply-To email address.");
    return reply_to;
}

std::string smtp_error_hint(std::string_view failure, std::string_view provider) {
    return "Verification email was not sent. " + std::string(failure) + " " +
           std::string(advice_for(failure, provider));
}

} // namespace quill::accounts
