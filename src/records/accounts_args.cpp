/*
 * Declares how account-related command arguments are read from JSON and how those that carry a
 * password are shown as text. A record_spec pairs camelCase JSON keys with the struct's members
 * and marks them required or optional. For the three records with a password, redacted_summary
 * builds a one-line JSON text with kRedacted in its place, and operator<< prints that text. Their
 * keys are written out in both places, so a renamed or added field has to be changed in both.
 */
#include "records/accounts_args.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "records/redaction.h"

namespace quill::records {

using commands::RecordSpec;

// The spec is a function-local static: built on the first call, which C++ makes thread-safe, then
// shared, so the returned reference stays valid for later callers. Member pointers tie a key to a
// field, as "fromEmail" to from_email; a renamed member fails to compile, while a changed key
// silently alters the JSON that is read.
const RecordSpec<TestSmtpCredentialsInput>& TestSmtpCredentialsInput::record_spec() {
    using R = TestSmtpCredentialsInput;
    static const auto spec = RecordSpec<R>("TestSmtpCredentialsInput")
                                 .required("host", &R::host)
                                 .required("port", &R::port)
                                 .required("security", &R::security)
                                 .required("username", &R::username)
                                 .required("password", &R::password)
                                 .required("fromEmail", &R::from_email)
                                 .required("recipient", &R::recipient);
    return spec;
}

const RecordSpec<ConfirmSmtpVerificationInput>& ConfirmSmtpVerificationInput::record_spec() {
    using R = ConfirmSmtpVerificationInput;
    static const auto spec =
        RecordSpec<R>("ConfirmSmtpVerificationInput").required("accountId", &R::account_id).required("code", &R::code);
    return spec;
}

const RecordSpec<UpdateSmtpAccountMetadataInput>& UpdateSmtpAccountMetadataInput::record_spec() {
    using R = UpdateSmtpAccountMetadataInput;
    static const auto spec = RecordSpec<R>("UpdateSmtpAccountMetadataInput")
                                 .required("accountId", &R::account_id)
                                 .required("name", &R::name)
                                 .required("fromEmail", &R::from_email)
                                 .required("replyToEmail", &R::reply_to_email)
                                 .required("fromName", &R::from_name);
    return spec;
}

// Of the thirteen keys only id is optional; without a value it appears as null in the summary
// below.
const RecordSpec<BeginSmtpVerificationInput>& BeginSmtpVerificationInput::record_spec() {
    using R = BeginSmtpVerificationInput;
    static const auto spec = RecordSpec<R>("BeginSmtpVerificationInput")
                                 .optional("id", &R::id)
                                 .required("name", &R::name)
                                 .required("provider", &R::provider)
                                 .required("host", &R::host)
                                 .required("port", &R::port)
                                 .required("security", &R::security)
                                 .required("username", &R::username)
                                 .required("password", &R::password)
                                 .required("fromEmail", &R::from_email)
                                 .required("replyToEmail", &R::reply_to_email)
                                 .required("fromName", &R::from_name)
                                 .required("verificationRecipient", &R::verification_recipient)
                                 .required("defaultLimit", &R::default_limit);
    return spec;
}

// The password is declared required beside useSmtpPassword, so its key is expected whichever way
// that flag is set.
const RecordSpec<SaveImapAccountInput>& SaveImapAccountInput::record_spec() {
    using R = SaveImapAccountInput;
    static const auto spec = RecordSpec<R>("SaveImapAccountInput")
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("host", &R::host)
                                 .required("port", &R::port)
                                 .required("security", &R::security)
                                 .required("username", &R::username)
                                 .required("password", &R::password)
                                 .required("mailbox", &R::mailbox)
                                 .required("useSmtpPassword", &R::use_smtp_password)
                                 .required("enabled", &R::enabled);
    return spec;
}

// The two settings are optional, so one request can carry the limit, the active flag or both for
// the listed accounts.
const RecordSpec<BulkUpdateSmtpAccountsInput>& BulkUpdateSmtpAccountsInput::record_spec() {
    using R = BulkUpdateSmtpAccountsInput;
    static const auto spec = RecordSpec<R>("BulkUpdateSmtpAccountsInput")
                                 .required("accountIds", &R::account_ids)
                                 .optional("defaultLimit", &R::default_limit)
                                 .optional("isActive", &R::is_active);
    return spec;
}

const RecordSpec<ImportSmtpInput>& ImportSmtpInput::record_spec() {
    using R = ImportSmtpInput;
    static const auto spec =
        RecordSpec<R>("ImportSmtpInput").required("filename", &R::filename).required("content", &R::content);
    return spec;
}

namespace {

// Both branches are wrapped because ?: needs one common type. An empty value becomes null, so its
// key still shows in the summary.
nlohmann::ordered_json optional_json(const std::optional<std::int64_t>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// nlohmann::json keeps keys sorted; an ordered_json keeps the record's declaration order for the reader's eye.
std::string dump(const nlohmann::ordered_json& j) {
    // An indent of -1 keeps the text on one line and false leaves non-ASCII characters unescaped.
    // The replace handler puts U+FFFD where a string holds invalid UTF-8; the default handler
    // would throw, and printing a record would then fail on bad input.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// r.password is not read here, so the secret cannot reach the text through that field. The braced
// list becomes a JSON object because its entries are pairs that start with a string; an entry of
// another shape would turn the whole into an array.
std::string redacted_summary(const TestSmtpCredentialsInput& r) {
    return dump({{"host", r.host},
                 {"port", r.port},
                 {"security", r.security},
                 {"username", r.username},
                 {"password", kRedacted},
                 {"fromEmail", r.from_email},
                 {"recipient", r.recipient}});
}

std::string redacted_summary(const BeginSmtpVerificationInput& r) {
    return dump({{"id", optional_json(r.id)},
                 {"name", r.name},
                 {"provider", r.provider},
                 {"host", r.host},
                 {"port", r.port},
                 {"security", r.security},
                 {"username", r.username},
                 {"password", kRedacted},
                 {"fromEmail", r.from_email},
                 {"replyToEmail", r.reply_to_email},
                 {"fromName", r.from_name},
                 {"verificationRecipient", r.verification_recipient},
                 {"defaultLimit", r.default_limit}});
}

// The flag prints as true or false, so the text tells whether the SMTP password is to be used
// without showing a password.
std::string redacted_summary(const SaveImapAccountInput& r) {
    return dump({{"smtpAccountId", r.smtp_account_id},
                 {"host", r.host},
                 {"port", r.port},
                 {"security", r.security},
                 {"username", r.username},
                 {"password", kRedacted},
                 {"mailbox", r.mailbox},
                 {"useSmtpPassword", r.use_smtp_password},
                 {"enabled", r.enabled}});
}

// Streaming goes through the masked summary, so logging a record with << does not print its
// password field.
std::ostream& operator<<(std::ostream& out, const TestSmtpCredentialsInput& r) {
    return out << redacted_summary(r);
}
std::ostream& operator<<(std::ostream& out, const BeginSmtpVerificationInput& r) {
    return out << redacted_summary(r);
}
std::ostream& operator<<(std::ostream& out, const SaveImapAccountInput& r) {
    return out << redacted_summary(r);
}

} // namespace quill::records
