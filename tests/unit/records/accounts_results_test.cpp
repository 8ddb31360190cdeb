/*
 * Pins the exact JSON text produced for mail accounts, SMTP tests, started verifications, sender
 * domains and email checks. Each row hands expect_goldens a label, the output of to_json_text and
 * the expected literal, so key order, spacing, escaping and number format are all part of the
 * contract. Every record appears once default-constructed, which fixes its starting values, and
 * again with its fields filled.
 */
#include "records/accounts_results.h"

#include <limits>

#include <gtest/gtest.h>

#include "golden.h"

namespace quill::records {
namespace {

using commands::to_json_text;
using testing::expect_goldens;

// Sets each field that the golden text prints to something other than its default, so a field the
// writer skipped or left untouched would show up. A field added to the record belongs here and in
// both SmtpAccount texts.
SmtpAccount full_account() {
    SmtpAccount a;
    // 9223372036854775807 lies far above 2^53, so a writer that passed the id through a double
    // would change its digits.
    a.id = std::numeric_limits<std::int64_t>::max();
    // The inner quotes must come out as \" in the JSON text.
    a.name = "Main \"office\"";
    a.provider = "Custom";
    a.host = "smtp.example.com";
    a.port = 465;
    a.security = "ssl";
    a.username = "me@example.com";
    a.from_email = "me@example.com";
    a.reply_to_email = "replies@example.com";
    a.from_name = "Zoë";
    a.default_limit = 500;
    // Agrees with the three counters below, 1 + 1 + 1 = 3, though the writer is only expected to
    // print the four values as they are set.
    a.sent_today = 3;
    a.campaign_sent_today = 1;
    a.test_sent_today = 1;
    a.vantrell_sent_today = 1;
    a.is_active = true;
    a.is_verified = true;
    a.verification_recipient = "check@example.com";
    // Left unset, this field is written as null, as the empty account shows; a set value becomes
    // an ordinary string.
    a.last_tested_at = "2025-03-01 14:05:09";
    a.created_at = "2025-02-01 09:00:00";
    return a;
}

// Rows such as SenderDomain{4, "example.com", ...} fill fields by position, so moving or inserting
// a field in a record shifts the values here and the initialisers must change with it. An unset
// optional keeps its key and is written as null: the domain that was never checked still prints
// `"checkedAt":null`.
TEST(AccountsResults, GoldenTexts) {
    // The last field has three states that must stay apart: null when there is no domain to look
    // up, false when the domain has no MX record, and true when it has one. These three results
    // cover one state each.
    EmailCheckResult no_domain{"someone", "invalid", "The email address is missing a domain.", false, std::nullopt};
    // Valid syntax does not imply a valid status: here the syntax flag is true and the address is
    // still invalid because of the missing MX record.
    EmailCheckResult no_mx{"a@b.example", "invalid", "The domain does not publish an MX record.", true, false};
    EmailCheckResult valid{"a@b.example", "valid", "Syntax is valid and the domain publishes an MX record.", true,
                           true};
    // Adjacent raw strings are joined with nothing between them, so a comma or space at a break
    // has to sit inside one of the pieces. The row for a found MX record breaks inside its detail
    // sentence and keeps the space before the closing delimiter.
    expect_goldens({
        {"SmtpAccount empty", to_json_text(SmtpAccount{}),
         R"({"id":0,"name":"","provider":"","host":"","port":0,"security":"","username":"","fromEmail":"",)"
         R"("replyToEmail":"","fromName":"","defaultLimit":0,"sentToday":0,"campaignSentToday":0,)"
         R"("testSentToday":0,"vantrellSentToday":0,"isActive":false,"isVerified":false,)"
         R"("verificationRecipient":"","lastTestedAt":null,"createdAt":""})"},
        {"SmtpAccount full", to_json_text(full_account()),
         R"({"id":9223372036854775807,"name":"Main \"office\"","provider":"Custom","host":"smtp.example.com",)"
         R"("port":465,"security":"ssl","username":"me@example.com","fromEmail":"me@example.com",)"
         R"("replyToEmail":"replies@example.com","fromName":"Zoë","defaultLimit":500,"sentToday":3,)"
         R"("campaignSentToday":1,"testSentToday":1,"vantrellSentToday":1,"isActive":true,"isVerified":true,)"
         R"("verificationRecipient":"check@example.com","lastTestedAt":"2025-03-01 14:05:09",)"
         R"("createdAt":"2025-02-01 09:00:00"})"},
        {"SmtpTestResult empty", to_json_text(SmtpTestResult{}), R"({"success":false,"response":""})"},
        {"SmtpTestResult full", to_json_text(SmtpTestResult{true, "250 2.0.0 Ok: queued"}),
         R"({"success":true,"response":"250 2.0.0 Ok: queued"})"},
        {"SmtpVerificationStarted empty", to_json_text(SmtpVerificationStarted{}),
         R"({"accountId":0,"expiresAt":"","recipient":"","smtpResponse":""})"},
        {"SmtpVerificationStarted full",
         to_json_text(SmtpVerificationStarted{7, "2025-03-01T14:15:09+00:00", "check@example.com", "250 Ok"}),
         R"({"accountId":7,"expiresAt":"2025-03-01T14:15:09+00:00","recipient":"check@example.com",)"
         R"("smtpResponse":"250 Ok"})"},
        {"SenderDomain empty", to_json_text(SenderDomain{}),
         R"({"id":0,"domain":"","verificationToken":"","dnsName":"","dnsValue":"","status":"","checkedAt":null,)"
         R"("createdAt":""})"},
        {"SenderDomain never checked",
         to_json_text(SenderDomain{4, "example.com", "tok123", "_quillstone.example.com",
                                   "quillstone-verification=tok123", "pending", std::nullopt, "2025-03-01 10:00:00"}),
         R"({"id":4,"domain":"example.com","verificationToken":"tok123","dnsName":"_quillstone.example.com",)"
         R"("dnsValue":"quillstone-verification=tok123","status":"pending","checkedAt":null,)"
         R"("createdAt":"2025-03-01 10:00:00"})"},
        {"SenderDomain checked",
         to_json_text(SenderDomain{5, "mail.example.org", "t", "_quillstone.mail.example.org",
                                   "quillstone-verification=t", "verified", "2025-03-02 08:00:00", "c"}),
         R"({"id":5,"domain":"mail.example.org","verificationToken":"t","dnsName":"_quillstone.mail.example.org",)"
         R"("dnsValue":"quillstone-verification=t","status":"verified","checkedAt":"2025-03-02 08:00:00",)"
         R"("createdAt":"c"})"},
        {"EmailCheckResult empty", to_json_text(EmailCheckResult{}),
         R"({"email":"","status":"","detail":"","syntaxValid":false,"domainHasMx":null})"},
        {"EmailCheckResult without domain keeps null", to_json_text(no_domain),
         R"({"email":"someone","status":"invalid","detail":"The email address is missing a domain.",)"
         R"("syntaxValid":false,"domainHasMx":null})"},
        {"EmailCheckResult no MX is false", to_json_text(no_mx),
         R"({"email":"a@b.example","status":"invalid","detail":"The domain does not publish an MX record.",)"
         R"("syntaxValid":true,"domainHasMx":false})"},
        {"EmailCheckResult MX found", to_json_text(valid),
         R"({"email":"a@b.example","status":"valid","detail":"Syntax is valid and the domain publishes an MX )"
         R"(record.","syntaxValid":true,"domainHasMx":true})"},
    });
}

} // namespace
} // namespace quill::records
