#include "records/accounts_results.h"

#include <utility>

namespace quill::records {

SenderDomain make_sender_domain(std::int64_t id, std::string domain, std::string verification_token, std::string status,
                                std::optional<std::string> checked_at, std::string created_at) {
    SenderDomain r;
    r.id = id;
    r.dns_name = "_quillstone." + domain;
    r.dns_value = "quillstone-verification=" + verification_token;
    r.domain = std::move(domain);
    r.verification_token = std::move(verification_token);
    r.status = std::move(status);
    r.checked_at = std::move(checked_at);
    r.created_at = std::move(created_at);
    return r;
}

void write_json(commands::JsonWriter& w, const SmtpAccount& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("provider", r.provider);
    w.field("host", r.host);
    w.field("port", r.port);
    w.field("security", r.security);
    w.field("username", r.username);
    w.field("fromEmail", r.from_email);
    w.field("replyToEmail", r.reply_to_email);
    w.field("fromName", r.from_name);
    w.field("defaultLimit", r.default_limit);
    w.field("sentToday", r.sent_today);
    w.field("campaignSentToday", r.campaign_sent_today);
    w.field("testSentToday", r.test_sent_today);
    w.field("vantrellSentToday", r.vantrell_sent_today);
    w.field("isActive", r.is_active);
    w.field("isVerified", r.is_verified);
    w.field("verificationRecipient", r.verification_recipient);
    w.field("lastTestedAt", r.last_tested_at);
    w.field("createdAt", r.created_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const SmtpTestResult& r) {
    w.begin_object();
    w.field("success", r.success);
    w.field("response", r.response);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const SmtpVerificationStarted& r) {
    w.begin_object();
    w.field("accountId", r.account_id);
    w.field("expiresAt", r.expires_at);
    w.field("recipient", r.recipient);
    w.field("smtpResponse", r.smtp_response);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const SenderDomain& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("domain", r.domain);
    w.field("verificationToken", r.verification_token);
    w.field("dnsName", r.dns_name);
    w.field("dnsValue", r.dns_value);
    w.field("status", r.status);
    w.field("checkedAt", r.checked_at);
    w.field("createdAt", r.created_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const EmailCheckResult& r) {
    w.begin_object();
    w.field("email", r.email);
    w.field("status", r.status);
    w.field("detail", r.detail);
    w.field("syntaxValid", r.syntax_valid);
    w.field("domainHasMx", r.domain_has_mx);
    w.end_object();
}

} // namespace quill::records
