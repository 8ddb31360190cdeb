// Result records of the sending-account, sender-domain and address-verification commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/json_writer.h"

namespace quill::commands {
// Declaring the template is enough for the static functions below, which return references; code
// that calls a member of a spec needs commands/arg_reader.h, as the .cpp does.
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// A sending account with today's usage; the password is never part of it.
struct SmtpAccount {
    // Zero until filled: without the initialiser a default-made record would hold an indeterminate
    // number.
    std::int64_t id = 0;
    std::string name;
    std::string provider;
    std::string host;
    std::int64_t port = 0;
    std::string security;
    std::string username;
    std::string from_email;
    std::string reply_to_email;
    std::string from_name;
    std::int64_t default_limit = 0;
    // campaign_sent_today + test_sent_today + vantrell_sent_today.
    std::int64_t sent_today = 0;
    // The three parts are kept beside their sum; changing one, say test_sent_today from 3 to 4,
    // leaves sent_today as it was until it is set again.
    std::int64_t campaign_sent_today = 0;
    std::int64_t test_sent_today = 0;
    std::int64_t vantrell_sent_today = 0;
    bool is_active = false;
    bool is_verified = false;
    std::string verification_recipient;
    // Empty stands for no test time, which a plain string could not tell apart from an empty text.
    std::optional<std::string> last_tested_at;
    std::string created_at;

    static const commands::RecordSpec<SmtpAccount>& record_spec();
};

// success starts false, so a result returned before anything is set reads as a failure.
struct SmtpTestResult {
    bool success = false;
    std::string response;

    static const commands::RecordSpec<SmtpTestResult>& record_spec();
};

struct SmtpVerificationStarted {
    std::int64_t account_id = 0;
    std::string expires_at;
    std::string recipient;
    std::string smtp_response;

    static const commands::RecordSpec<SmtpVerificationStarted>& record_spec();
};

struct SenderDomain {
    std::int64_t id = 0;
    std::string domain;
    std::string verification_token;
    std::string dns_name;
    std::string dns_value;
    std::string status;
    // Optional where created_at is not: a domain record can exist without a check time.
    std::optional<std::string> checked_at;
    std::string created_at;

    static const commands::RecordSpec<SenderDomain>& record_spec();
};

struct EmailCheckResult {
    std::string email;
    std::string status;
    std::string detail;
    // False by default, so a check that stops early does not report valid syntax.
    bool syntax_valid = false;
    // Empty when no lookup result exists (bad syntax, resolver failure, inconclusive lookup), never false.
    std::optional<bool> domain_has_mx;

    static const commands::RecordSpec<EmailCheckResult>& record_spec();
};

void write_json(commands::JsonWriter& w, const SmtpAccount& r);
void write_json(commands::JsonWriter& w, const SmtpTestResult& r);
void write_json(commands::JsonWriter& w, const SmtpVerificationStarted& r);
void write_json(commands::JsonWriter& w, const SenderDomain& r);
void write_json(commands::JsonWriter& w, const EmailCheckResult& r);

} // namespace quill::records
