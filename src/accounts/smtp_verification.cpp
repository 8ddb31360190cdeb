// begin_smtp_verification and confirm_smtp_verification over smtp_accounts, the credential store and the mail
// transport. No transaction spans the network send: the writes before and after it are separate statements.
#include "accounts/smtp_verification.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "accounts/daily_usage.h"
#include "accounts/email_verification.h"
#include "accounts/smtp_accounts.h"
#include "accounts/smtp_rules.h"
#include "accounts/smtp_server.h"
#include "accounts/verification_code.h"
#include "commands/errors.h"
#include "core/app_state.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "mail/verification.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"
#include "storage/row_reader.h"

namespace quill::accounts {

namespace {

using commands::UserError;
using storage::storage_failure;

// Ten minutes: a code drawn at 12:00:00 expires at 12:10:00.
constexpr std::chrono::seconds kCodeLifetime{600};

// An empty password is accepted only together with an id, because begin_smtp_verification then
// reads the stored one. A new account has none to fall back on.
bool is_complete_configuration(const records::BeginSmtpVerificationInput& in) {
    constexpr std::array<std::string_view, 4> kSecurity = {"ssl", "tls", "starttls", "none"};
    const bool known_security = std::find(kSecurity.begin(), kSecurity.end(), in.security) != kSecurity.end();
    // The password is judged untrimmed: a password of blanks is a password.
    return !text::is_blank(in.host) && !text::is_blank(in.username) && (in.id || !in.password.empty()) &&
           in.port >= 1 && in.port <= 65535 && known_security;
}

// The values the account row receives, normalised once.
struct AccountValues {
    std::string name;
    std::string host;
    std::string username;
    std::string from_email;
    std::string reply_to;
    std::string from_name;
    std::string recipient;
    // Held at 1 or more by checked_values.
    std::int64_t default_limit = 1;
};

// Runs completely before anything is stored, so a refused input leaves an existing account, its
// verification and its pending code as they were.
AccountValues checked_values(const records::BeginSmtpVerificationInput& in) {
    if (!is_complete_configuration(in)) throw UserError("Please enter a complete and valid SMTP configuration.");
    AccountValues v;
    v.from_email = mail::normalize_email_address(in.from_email);
    if (!mail::has_valid_address_syntax(v.from_email, mail::AddressForm::address_only))
        throw UserError("Enter a valid From email address.");
    v.reply_to = validate_reply_to(in.reply_to_email);
    // The check looks the recipient's MX up too; only its syntax verdict decides here.
    if (!verify_email_address(in.verification_recipient, mail::AddressForm::address_only).syntax_valid)
        throw UserError("Enter a valid verification recipient email address.");
    v.recipient = mail::normalize_email_address(in.verification_recipient);
    v.name = std::string(text::trim_white_space(in.name));
    v.host = std::string(text::trim_white_space(in.host));
    v.username = std::string(text::trim_white_space(in.username));
    v.from_name = std::string(text::trim_white_space(in.from_name));
    // Raised rather than refused: 0 and -3 both become 1.
    v.default_limit = in.default_limit < 1 ? 1 : in.default_limit;
    return v;
}

// Saves new settings and starts verification over in a single statement: the account becomes
// unverified, the new hash and expiry replace the old ones and the count of wrong codes returns to
// 0. A code sent earlier therefore stops working the moment this succeeds.
void update_account(storage::Connection& db, std::int64_t id, const records::BeginSmtpVerificationInput& in,
                    const AccountValues& v, const std::string& hash, const std::string& expires_at) {
    try {
        db.prepare("UPDATE smtp_accounts SET name = ?2, provider = ?3, host = ?4, port = ?5, security = ?6, "
                   "username = ?7, from_email = ?8, reply_to_email = ?9, from_name = ?10, "
                   "verification_recipient = ?11, default_limit = ?12, is_verified = 0, "
                   "verification_code_hash = ?13, verification_expires_at = ?14, verification_failed_attempts = 0, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(id, v.name, in.provider, v.host, in.port, in.security, v.username, v.from_email, v.reply_to,
                      v.from_name, v.recipient, v.default_limit, hash, expires_at)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the SMTP account: ", e.what());
    }
    // Checked before any password is stored, so a password never lands under an id that has no account.
    if (db.changes() == 0) throw UserError("The SMTP account no longer exists.");
}

// Leaves is_verified and the count of wrong codes to the table's defaults. The new id has to be
// read from the connection that did the insert.
std::int64_t insert_account(storage::Connection& db, const records::BeginSmtpVerificationInput& in,
                            const AccountValues& v, const std::string& hash, const std::string& expires_at) {
    try {
        db.prepare("INSERT INTO smtp_accounts (name, provider, host, port, security, username, from_email, "
                   "reply_to_email, from_name, verification_recipient, default_limit, verification_code_hash, "
                   "verification_expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
            .bind_all(v.name, in.provider, v.host, in.port, in.security, v.username, v.from_email, v.reply_to,
                      v.from_name, v.recipient, v.default_limit, hash, expires_at)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to create the SMTP account: ", e.what());
    }
    return db.last_insert_rowid();
}

// Clean-up after a new account's failure: its failures are not the user's concern, the first failure is.
void remove_new_account(const core::AppState& state, std::int64_t id, bool with_password) {
    // Opens its own connection, because the caller's was closed before the password store and the
    // send. The row and the password are removed in separate tries, so a failure of the first does
    // not prevent the second.
    try {
        auto db = storage::open_database(state.database_path);
        db.prepare("DELETE FROM smtp_accounts WHERE id = ?1").bind(1, id).run();
    } catch (const std::exception&) {
    }
    // False when storing the password is the step that failed, which leaves no entry to remove.
    if (!with_password) return;
    try {
        secrets::delete_smtp_password(id);
    } catch (const std::exception&) {
    }
}

// An exception becomes a UserError here, whereas an ordinary refusal by the server is returned
// with `sent` false for the caller to turn into a hint.
mail::SendOutcome send_code(mail::Transport& transport, const records::SmtpAccount& account, std::string password,
                            const std::string& recipient, const std::string& code) {
    try {
        return mail::send_smtp_verification_code(transport, smtp_server(account, std::move(password)), recipient, code);
    } catch (const std::exception& e) {
        throw UserError(std::string("The SMTP test stopped unexpectedly: ") + e.what());
    }
}

// Called only once the mail has gone out, so its errors say that the message was sent. The pending
// code is not touched: even when this throws, the recipient can still confirm with the code
// received.
void record_sent_code(const core::AppState& state, std::int64_t id, const std::string& recipient) {
    auto db = storage::open_database(state.database_path);
    try {
        db.prepare("UPDATE smtp_accounts SET last_tested_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP "
                   "WHERE id = ?1")
            .bind(1, id)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("The message was sent, but its test status could not be saved: ", e.what());
    }
    // Sent verifications count towards the account's daily usage. The test time saved above stays
    // even if this insert fails.
    try {
        record_usage_event(db, id, "verification", recipient);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("The verification was sent, but usage could not be recorded: ", e.what());
    }
}

struct PendingCode {
    std::string hash;
    std::string expires_at;
    // Wrong codes entered before the current try.
    std::int64_t wrong_attempts = 0;
};

// Gives none for an unknown id as well as for an account without a pending code. A successful
// confirmation sets hash and expiry to NULL, so confirming a second time ends up here too.
std::optional<PendingCode> read_pending_code(storage::Connection& db, std::int64_t id) {
    try {
        auto query = db.prepare("SELECT verification_code_hash, verification_expires_at, "
                                "verification_failed_attempts FROM smtp_accounts WHERE id = ?1");
        query.bind(1, id);
        const storage::Row row(query);
        if (!query.step()) return std::nullopt;
        // Read as optional because NULL is a normal value in these two columns; the count is read
        // as a plain number.
        auto hash = row.get<std::optional<std::string>>("verification_code_hash");
        auto expires = row.get<std::optional<std::string>>("verification_expires_at");
        if (!hash || !expires) return std::nullopt;
        return PendingCode{std::move(*hash), std::move(*expires),
                           row.get<std::int64_t>("verification_failed_attempts")};
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read SMTP verification: ", e.what());
    }
}

// Counts a wrong code; the code's last allowed try voids it.
[[noreturn]] void refuse_wrong_code(storage::Connection& db, std::int64_t id, std::int64_t earlier_wrong) {
    // The database adds 1 to its own value instead of receiving earlier_wrong + 1, so two wrong
    // tries that overlap are both counted.
    try {
        db.prepare("UPDATE smtp_accounts SET verification_failed_attempts = verification_failed_attempts + 1 "
                   "WHERE id = ?1")
            .bind(1, id)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read SMTP verification: ", e.what());
    }
    // The hash stays in the row; it is the raised count that makes confirm_smtp_verification
    // refuse later tries. With earlier_wrong at kMaxWrongCodes - 1, this try was the last one, and
    // the message asks for a new code.
    if (earlier_wrong + 1 >= kMaxWrongCodes)
        throw UserError("The verification code is incorrect. Too many wrong codes were entered: send a new code.");
    throw UserError("The verification code is incorrect.");
}

} // namespace

records::SmtpVerificationStarted begin_smtp_verification(const core::AppState& state,
                                                         const records::BeginSmtpVerificationInput& input,
                                                         const AccountServices& services) {
    const AccountValues values = checked_values(input);
    const bool password_given = !input.password.empty();
    // Without a typed password the input must carry an id, which checked_values has ensured, so
    // the id can be dereferenced. Reading the stored password this early means that a failure here
    // comes before update_account resets the verification.
    const std::string password = password_given ? input.password : secrets::read_smtp_password(*input.id);

    // The plain code goes only into the mail. The row receives its SHA-256 hash, which is enough
    // to compare a typed code later.
    const std::string code = draw_verification_code();
    const std::string expires_at = core::rfc3339_utc(services.now() + kCodeLifetime);
    const std::string hash = sha256_hex(code);

    std::int64_t id = 0;
    {
        // The block ends the connection before the credential store and the network are used, so a
        // slow server does not keep the database open.
        auto db = storage::open_database(state.database_path);
        if (input.id) {
            id = *input.id;
            update_account(db, id, input, values, hash, expires_at);
        } else {
            id = insert_account(db, input, values, hash, expires_at);
        }
    }
    const bool is_new = !input.id;
    // Has to follow the row, since a new account's id is the key of the entry. When the stored
    // password is being reused there is nothing to write.
    if (password_given) {
        try {
            secrets::store_smtp_password(id, input.password);
        } catch (const UserError&) {
            // Only an account created by this call is removed. An existing one keeps its new
            // settings, unverified, and the original error is passed on.
            if (is_new) remove_new_account(state, id, false);
            throw;
        }
    }

    // Read back so that the mail is sent with the values the row really holds.
    const records::SmtpAccount account = read_smtp_account(state.database_path, id);
    const mail::SendOutcome sent = send_code(*services.transport, account, password, values.recipient, code);
    // A new account whose mail was refused disappears with its password, so a retry starts afresh.
    // An existing account stays, unverified and with the new code pending.
    if (!sent.sent) {
        if (is_new) remove_new_account(state, id, true);
        throw UserError(smtp_error_hint(sent.text, input.provider));
    }
    record_sent_code(state, id, values.recipient);
    return {id, expires_at, values.recipient, sent.text};
}

records::SmtpAccount confirm_smtp_verification(const core::AppState& state,
                                               const records::ConfirmSmtpVerificationInput& input,
                                               const AccountServices& services) {
    {
        auto db = storage::open_database(state.database_path);
        // The checks run from the state of the pending code to the typed text, so a missing,
        // unreadable, expired or used-up code is reported without counting a wrong try.
        const auto pending = read_pending_code(db, input.account_id);
        if (!pending) throw UserError("No SMTP verification is waiting for this account.");
        const auto expiry = parse_rfc3339(pending->expires_at);
        if (!expiry) throw UserError("The SMTP verification expiry is invalid.");
        // The expiry moment itself is still accepted: with an expiry of 12:10:00, a try at
        // 12:10:00 passes and one at 12:10:01 is refused.
        if (*expiry < services.now()) throw UserError("The verification code has expired. Send a new code.");
        // Stands before the comparison, so once the limit is reached even the right code is
        // refused.
        if (pending->wrong_attempts >= kMaxWrongCodes)
            throw UserError("Too many wrong codes were entered for this verification. Send a new code.");
        // Blanks around a pasted code are dropped first, as they would change the hash.
        const std::string typed_hash = sha256_hex(text::trim_white_space(input.code));
        // refuse_wrong_code always throws, so the update below is reached only with a matching
        // code.
        if (!same_secret_text(typed_hash, pending->hash))
            refuse_wrong_code(db, input.account_id, pending->wrong_attempts);
        // Clearing the hash and expiry in the statement that sets is_verified makes the code
        // usable once.
        try {
            db.prepare("UPDATE smtp_accounts SET is_verified = 1, verification_code_hash = NULL, "
                       "verification_expires_at = NULL, verification_failed_attempts = 0, "
                       "last_tested_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
                .bind(1, input.account_id)
                .run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to confirm SMTP verification: ", e.what());
        }
    }
    // Reads the account on a new connection after the block has closed the first, so the answer
    // shows the saved state.
    return read_smtp_account(state.database_path, input.account_id);
}

} // namespace quill::accounts
