// Argument records of sending accounts and their receiving mailboxes. Records that carry a password print
// themselves only through their redacting summary, so a log line never holds the secret.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quill::commands {
template <class R> class RecordSpec;
}

namespace quill::records {

// The argument `input` of `test_smtp_credentials`; the password is used for the test only and never stored.
struct TestSmtpCredentialsInput {
    std::string host;
    std::int64_t port = 0;
    std::string security;
    std::string username;
    std::string password;
    std::string from_email;
    std::string recipient;

    static const commands::RecordSpec<TestSmtpCredentialsInput>& record_spec();
};

// The argument `input` of `confirm_smtp_verification`.
struct ConfirmSmtpVerificationInput {
    std::int64_t account_id = 0;
    std::string code;

    static const commands::RecordSpec<ConfirmSmtpVerificationInput>& record_spec();
};

// The argument `input` of `update_smtp_account_metadata`.
struct UpdateSmtpAccountMetadataInput {
    std::int64_t account_id = 0;
    std::string name;
    std::string from_email;
    std::string reply_to_email; // empty when there is none
    std::string from_name;

    static const commands::RecordSpec<UpdateSmtpAccountMetadataInput>& record_spec();
};

// The argument `input` of `begin_smtp_verification`: a new (no id) or edited sending account.
struct BeginSmtpVerificationInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::string provider;
    std::string host;
    std::int64_t port = 0;
    std::string security;
    std::string username;
    std::string password; // empty: keep the stored one
    std::string from_email;
    std::string reply_to_email;
    std::string from_name;
    std::string verification_recipient;
    std::int64_t default_limit = 0;

    static const commands::RecordSpec<BeginSmtpVerificationInput>& record_spec();
};

// The argument `input` of `save_imap_account`.
struct SaveImapAccountInput {
    std::int64_t smtp_account_id = 0;
    std::string host;
    std::int64_t port = 0;
    std::string security;
    std::string username;
    std::string password;
    std::string mailbox;
    bool use_smtp_password = false;
    bool enabled = false;

    static const commands::RecordSpec<SaveImapAccountInput>& record_spec();
};

// The argument `input` of `bulk_update_smtp_accounts`: a field left none stays as it is.
struct BulkUpdateSmtpAccountsInput {
    std::vector<std::int64_t> account_ids;
    std::optional<std::int64_t> default_limit;
    std::optional<bool> is_active;

    static const commands::RecordSpec<BulkUpdateSmtpAccountsInput>& record_spec();
};

// The argument `input` of `import_smtp_accounts` and `import_imap_accounts`: a chosen CSV file as text.
struct ImportSmtpInput {
    std::string filename;
    std::string content;

    static const commands::RecordSpec<ImportSmtpInput>& record_spec();
};

// Every field as JSON text, with the password written as "<redacted>".
std::string redacted_summary(const TestSmtpCredentialsInput& r);
std::string redacted_summary(const BeginSmtpVerificationInput& r);
std::string redacted_summary(const SaveImapAccountInput& r);

std::ostream& operator<<(std::ostream& out, const TestSmtpCredentialsInput& r);
std::ostream& operator<<(std::ostream& out, const BeginSmtpVerificationInput& r);
std::ostream& operator<<(std::ostream& out, const SaveImapAccountInput& r);

} // namespace quill::records
