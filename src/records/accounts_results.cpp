/*
 * Describes how sending-account, sender-domain and address-check results turn into JSON. A
 * record's record_spec() ties JSON keys to struct members through member pointers and, where a
 * value has its own table column, names that column too. Specs are function-local statics, built
 * on the first call and shared by reference afterwards. The write_json overloads fetch the spec of
 * their record type and let it write the fields, which keeps the key names in one place.
 */
#include "records/accounts_results.h"

#include "commands/arg_reader.h"

namespace quill::records {

// sentToday is the one entry without a Column: it is the sum of the three counters listed after
// it, so 12 campaign, 3 test and 5 vantrell sends have to stand as 20 in the record, put there by
// the code that fills it.
const commands::RecordSpec<SmtpAccount>& SmtpAccount::record_spec() {
    using R = SmtpAccount;
    // C++ initialises a local static once even when threads race on the first call. The plain auto
    // makes spec own the finished value; a reference could dangle, because the chain starts from a
    // temporary.
    static const auto spec =
        commands::RecordSpec<R>("SmtpAccount")
            .required("id", &R::id, commands::Column{"id"})
            .required("name", &R::name, commands::Column{"name"})
            .required("provider", &R::provider, commands::Column{"provider"})
            .required("host", &R::host, commands::Column{"host"})
            .required("port", &R::port, commands::Column{"port"})
            .required("security", &R::security, commands::Column{"security"})
            .required("username", &R::username, commands::Column{"username"})
            .required("fromEmail", &R::from_email, commands::Column{"from_email"})
            .required("replyToEmail", &R::reply_to_email, commands::Column{"reply_to_email"})
            .required("fromName", &R::from_name, commands::Column{"from_name"})
            .required("defaultLimit", &R::default_limit, commands::Column{"default_limit"})
            .required("sentToday", &R::sent_today)
            .required("campaignSentToday", &R::campaign_sent_today, commands::Column{"campaign_sent_today"})
            .required("testSentToday", &R::test_sent_today, commands::Column{"test_sent_today"})
            .required("vantrellSentToday", &R::vantrell_sent_today, commands::Column{"vantrell_sent_today"})
            .required("isActive", &R::is_active, commands::Column{"is_active"})
            .required("isVerified", &R::is_verified, commands::Column{"is_verified"})
            .required("verificationRecipient", &R::verification_recipient, commands::Column{"verification_recipient"})
            .required("lastTestedAt", &R::last_tested_at, commands::Column{"last_tested_at"})
            .required("createdAt", &R::created_at, commands::Column{"created_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const SmtpAccount& r) {
    SmtpAccount::record_spec().write(w, r);
}

const commands::RecordSpec<SmtpTestResult>& SmtpTestResult::record_spec() {
    using R = SmtpTestResult;
    static const auto spec =
        commands::RecordSpec<R>("SmtpTestResult").required("success", &R::success).required("response", &R::response);
    return spec;
}

void write_json(commands::JsonWriter& w, const SmtpTestResult& r) {
    SmtpTestResult::record_spec().write(w, r);
}

// None of the four entries names a Column, so accountId and the rest are set in code and not taken
// from a row through this spec.
const commands::RecordSpec<SmtpVerificationStarted>& SmtpVerificationStarted::record_spec() {
    using R = SmtpVerificationStarted;
    static const auto spec = commands::RecordSpec<R>("SmtpVerificationStarted")
                                 .required("accountId", &R::account_id)
                                 .required("expiresAt", &R::expires_at)
                                 .required("recipient", &R::recipient)
                                 .required("smtpResponse", &R::smtp_response);
    return spec;
}

void write_json(commands::JsonWriter& w, const SmtpVerificationStarted& r) {
    SmtpVerificationStarted::record_spec().write(w, r);
}

// dnsName and dnsValue carry no Column, unlike the token and status beside them, so code that
// loads a row has to set both itself; until then they are empty strings.
const commands::RecordSpec<SenderDomain>& SenderDomain::record_spec() {
    using R = SenderDomain;
    static const auto spec =
        commands::RecordSpec<R>("SenderDomain")
            .required("id", &R::id, commands::Column{"id"})
            .required("domain", &R::domain, commands::Column{"domain"})
            .required("verificationToken", &R::verification_token, commands::Column{"verification_token"})
            .required("dnsName", &R::dns_name)
            .required("dnsValue", &R::dns_value)
            .required("status", &R::status, commands::Column{"status"})
            .required("checkedAt", &R::checked_at, commands::Column{"checked_at"})
            .required("createdAt", &R::created_at, commands::Column{"created_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const SenderDomain& r) {
    SenderDomain::record_spec().write(w, r);
}

// domainHasMx is listed as required although its field is a std::optional: unknown is a third
// state next to true and false. Bad syntax, for instance, leaves syntaxValid false and domainHasMx
// empty.
const commands::RecordSpec<EmailCheckResult>& EmailCheckResult::record_spec() {
    using R = EmailCheckResult;
    static const auto spec = commands::RecordSpec<R>("EmailCheckResult")
                                 .required("email", &R::email)
                                 .required("status", &R::status)
                                 .required("detail", &R::detail)
                                 .required("syntaxValid", &R::syntax_valid)
                                 .required("domainHasMx", &R::domain_has_mx);
    return spec;
}

void write_json(commands::JsonWriter& w, const EmailCheckResult& r) {
    EmailCheckResult::record_spec().write(w, r);
}

} // namespace quill::records
