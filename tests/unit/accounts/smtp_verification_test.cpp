/*
 * Follows an account through verification: the settings are checked, the row and password saved, a
 * code mailed through the account itself, and the code confirmed before it expires. The tests
 * steer this with the fixture's clock, a transport that records or refuses mail, and a credential
 * store with entries that can be broken. They also fix what is undone when a step fails, which
 * differs between a new account and an edited one. The last two tests check the failure advice and
 * the hash, code and time helpers without the fixture.
 */
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "accounts/smtp_rules.h"
#include "accounts/verification_code.h"
#include "core/app_state.h"

namespace quill::accounts {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the shared fixture; it exists to give these tests a suite name of their own.
class SmtpVerification : public AccountCommandTest {};

TEST_F(SmtpVerification, RefusesAnIncompleteOrInvalidAccountBeforeWritingOrSending) {
    const std::string config = "Please enter a complete and valid SMTP configuration.";
    // Each case changes a valid account in the named fields. 65536 is the first port above the
    // range, and security has to match exactly, without trimming or a change of case.
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"port", 0}}, config},
        {{{"port", 65536}}, config},
        {{{"security", "STARTTLS"}}, config},
        {{{"security", " tls"}}, config},
        {{{"host", " \t "}}, config},
        {{{"username", ""}}, config},
        {{{"password", ""}}, config}, // a new account needs a password
        {{{"fromEmail", "not an address"}}, "Enter a valid From email address."},
        {{{"replyToEmail", "reply@"}}, "Enter a valid Reply-To email address."},
        {{{"verificationRecipient", "owner"}}, "Enter a valid verification recipient email address."},
        // The configuration is judged first.
        {{{"port", 0}, {"fromEmail", "bad"}}, config},
    };
    for (const auto& [changes, sentence] : cases)
        EXPECT_EQ(failure_of("begin_smtp_verification", {{"input", new_account(changes)}}), sentence) << changes;
    // Checks come before the first write, so no case may leave a half-made account behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 0);
    EXPECT_TRUE(transport_->sent().empty());
}

TEST_F(SmtpVerification, ANewAccountIsSavedUnverifiedAndTheCodeIsMailedThroughIt) {
    // Two edge values in one account: a limit of 0, which is raised to 1, and a password made only
    // of blanks, which counts as entered.
    const auto started = begin(new_account({{"defaultLimit", 0}, {"password", "  "}}));
    const std::int64_t id = started["accountId"].get<std::int64_t>();
    // Ten minutes after the fixture's clock, which stands still unless a test moves it; that is
    // why an exact time can be expected.
    EXPECT_EQ(started["expiresAt"], "2026-12-15T16:10:00+00:00");
    EXPECT_EQ(started["recipient"], "owner@example.com");
    EXPECT_EQ(started["smtpResponse"], mail::reply_code_text(250));

    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].email.to_email, "owner@example.com");
    EXPECT_EQ(sent[0].email.subject, "Your Quillstone SMTP verification code");
    EXPECT_EQ(sent[0].server.host, "smtp.example.com");
    EXPECT_EQ(sent[0].server.username, "sales@example.com");
    EXPECT_EQ(sent[0].server.from_email, "sales@example.com");
    EXPECT_EQ(sent[0].server.password, "  "); // a password of blanks is a password, never trimmed
    const std::string code = mailed_code();
    // Only the SHA-256 of the code is kept in the table. The code itself is known from the mail
    // alone.
    EXPECT_EQ(text_of("SELECT verification_code_hash FROM smtp_accounts"), sha256_hex(code));

    // The password is in the credential store exactly as typed and nowhere in the table.
    EXPECT_EQ(stored_password(id), "  ");
    const auto account = read_smtp_account(state_->database_path, id);
    EXPECT_EQ(account.name, "Sales");
    EXPECT_EQ(account.from_name, "Sales Team");
    EXPECT_EQ(account.default_limit, 1);
    EXPECT_FALSE(account.is_verified);
    EXPECT_TRUE(account.is_active);
    // The verification mail doubles as a connection test and sets the last test time.
    EXPECT_TRUE(account.last_tested_at.has_value());
    // The mail counts toward today's usage.
    EXPECT_EQ(account.test_sent_today, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_usage_events WHERE usage_type = 'verification' AND "
                    "recipient = 'owner@example.com'"),
              1);
}

TEST_F(SmtpVerification, TheCodeConfirmsUntilItsExpiryAndOnlyOnce) {
    const std::int64_t id = begin(new_account())["accountId"].get<std::int64_t>();
    const std::string code = mailed_code();
    now_ += 600s; // the very instant of expiry still counts
    // Blanks and tabs around a pasted code are removed before it is compared.
    const auto verified =
        run_json("confirm_smtp_verification", {{"input", {{"accountId", id}, {"code", " " + code + "\t"}}}});
    EXPECT_EQ(verified["isVerified"], true);
    // Success clears both the hash and the expiry. This is what makes the code good for one use:
    // the next attempt finds nothing waiting.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts WHERE verification_code_hash IS NULL AND "
                    "verification_expires_at IS NULL"),
              1);
    EXPECT_EQ(confirm_failure(id, code), "No SMTP verification is waiting for this account.");
    // An unknown account gets the same sentence as one with nothing pending.
    EXPECT_EQ(confirm_failure(999, code), "No SMTP verification is waiting for this account.");

    // Giving the id with an empty password starts a new verification of the same account using the
    // stored password. The ten minutes count from this second mail, so 601 seconds later is one
    // second too late.
    begin(new_account({{"id", id}, {"password", ""}}));
    now_ += 601s;
    EXPECT_EQ(confirm_failure(id, mailed_code()), "The verification code has expired. Send a new code.");
    // An expiry that cannot be read is refused with its own sentence; it is taken neither as
    // expired nor as unlimited.
    sql("UPDATE smtp_accounts SET verification_expires_at = 'tomorrow'");
    EXPECT_EQ(confirm_failure(id, mailed_code()), "The SMTP verification expiry is invalid.");
}

TEST_F(SmtpVerification, FiveWrongCodesVoidTheCodeUntilANewOneIsSent) {
    const std::int64_t id = begin(new_account())["accountId"].get<std::int64_t>();
    const std::string code = mailed_code();
    // The drawn code is random and could be 000000 itself, so the wrong one is chosen to differ
    // from it.
    const std::string wrong = code == "000000" ? "000001" : "000000";
    // Starts at 1 and so makes one attempt fewer than the limit. The attempt after the loop
    // reaches it and gets the longer sentence.
    for (int i = 1; i < kMaxWrongCodes; ++i)
        EXPECT_EQ(confirm_failure(id, wrong), "The verification code is incorrect.") << i;
    EXPECT_EQ(confirm_failure(id, wrong),
              "The verification code is incorrect. Too many wrong codes were entered: send a new code.");
    // Now even the right code is refused.
    EXPECT_EQ(confirm_failure(id, code), "Too many wrong codes were entered for this verification. Send a new code.");
    EXPECT_FALSE(read_smtp_account(state_->database_path, id).is_verified);

    // A new mail must also reset the count of wrong attempts, or the next two confirmations would
    // still be refused as too many.
    begin(new_account({{"id", id}, {"password", ""}}));
    // The earlier code no longer counts. Should the new draw happen to equal it, the other wrong
    // code is used, so that this attempt is wrong in either case.
    EXPECT_EQ(confirm_failure(id, code == mailed_code() ? wrong : code), "The verification code is incorrect.");
    EXPECT_EQ(confirm_failure(id, mailed_code()), "<no failure>");
}

TEST_F(SmtpVerification, AnEditedAccountUsesTheStoredPasswordAndBecomesUnverified) {
    const std::int64_t id = begin(new_account())["accountId"].get<std::int64_t>();
    ASSERT_EQ(confirm_failure(id, mailed_code()), "<no failure>");
    begin(new_account({{"id", id}, {"password", ""}, {"host", "mail.example.net"}}));
    // The empty password field means "keep the stored one"; the server is given it with its blanks
    // intact.
    EXPECT_EQ(transport_->sent().back().server.password, " pass word ");
    EXPECT_EQ(stored_password(id), " pass word ");
    const auto account = read_smtp_account(state_->database_path, id);
    EXPECT_EQ(account.host, "mail.example.net");
    // Verification covered the old settings, so the edit has to be confirmed again.
    EXPECT_FALSE(account.is_verified);
    // One mail for the first verification and one for the edit; confirming a code sends nothing.
    EXPECT_EQ(account.test_sent_today, 2);

    // An id with no account: nothing is stored under it and nothing is mailed.
    const auto sent_before = transport_->sent().size();
    // A password was typed for an id that has no account. The account must be found before the
    // store is written, or an orphaned entry would remain under 77.
    EXPECT_EQ(failure_of("begin_smtp_verification", {{"input", new_account({{"id", 77}})}}),
              "The SMTP account no longer exists.");
    EXPECT_EQ(stored_password(77), std::nullopt);
    EXPECT_EQ(transport_->sent().size(), sent_before);
    // Without a typed password the stored one must exist.
    EXPECT_EQ(failure_of("begin_smtp_verification", {{"input", new_account({{"id", 78}, {"password", ""}})}}),
              "The SMTP password has not been configured.");
}

TEST_F(SmtpVerification, ARefusedMailRemovesANewAccountButKeepsAnEditedOne) {
    transport_->fail_next("SMTP delivery failed: permanent error (535): 5.7.8 bad credentials");
    EXPECT_EQ(failure_of("begin_smtp_verification", {{"input", new_account({{"provider", "google"}})}}),
              "Verification email was not sent. SMTP delivery failed: permanent error (535): 5.7.8 bad credentials "
              "Google rejected the login. Enable 2-Step Verification and use a Google App Password, not the normal "
              "account password.");
    // The row and password had to be saved before the mail could go out, so a refused mail means
    // removing both.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 0);
    EXPECT_EQ(stored_password(1), std::nullopt);

    const std::int64_t id = begin(new_account())["accountId"].get<std::int64_t>();
    // From here the account already exists, and a failed mail must not delete it.
    transport_->fail_next("SMTP delivery failed: connection refused");
    EXPECT_EQ(failure_of("begin_smtp_verification",
                         {{"input", new_account({{"id", id}, {"password", "new"}, {"port", 2525}})}}),
              "Verification email was not sent. SMTP delivery failed: connection refused Quillstone could not connect "
              "to that host and port. Check the server address, port, firewall, and provider SMTP access.");
    const auto kept = read_smtp_account(state_->database_path, id);
    // The edited port and the new password stay saved, so the user can correct the settings and
    // try again; the account is merely unverified.
    EXPECT_EQ(kept.port, 2525);
    EXPECT_FALSE(kept.is_verified);
    EXPECT_EQ(stored_password(id), "new");
    EXPECT_EQ(kept.test_sent_today, 1); // the refused mail is not usage
}

TEST_F(SmtpVerification, APasswordTheStoreRefusesRemovesTheNewAccount) {
    // The first account in an empty table gets id 1, so its entry can be broken in advance.
    store_->broken.insert(secrets::smtp_user_name(1));
    EXPECT_EQ(failure_of("begin_smtp_verification", {{"input", new_account()}}),
              "Unable to access the operating-system credential store: the keyring is locked");
    // The row comes first because its id names the store entry. When the entry cannot be written
    // the row is removed again, and the mail is not attempted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_accounts"), 0);
    EXPECT_TRUE(transport_->sent().empty());
}

TEST(SmtpErrorHint, PicksTheAdviceByTheFirstMatchingRule) {
    // The order of the rules matters: "timed out (TLS handshake)" mentions both faults and must
    // get the timeout advice. Failure texts match in any case, as CREDENTIALS and Timeout show,
    // while the provider "Google" with a capital gets the general login advice. The 550 text
    // matches no rule and receives the fallback.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"535 Authentication failed", "google", "Google rejected the login."},
        {"Invalid CREDENTIALS", "Google", "The server rejected the username or password."},
        {"operation timed out (TLS handshake)", "custom", "The server did not respond within 30 seconds."},
        {"Timeout", "custom", "The server did not respond within 30 seconds."},
        {"tls error: certificate verify failed", "custom", "The TLS connection failed."},
        {"Connection refused", "custom", "Quillstone could not connect to that host and port."},
        {"550 mailbox unavailable", "custom", "Check the SMTP host, port, security mode"},
    };
    for (const auto& [failure, provider, advice] : cases) {
        const std::string hint = smtp_error_hint(failure, provider);
        // Only the start of the advice is compared, so the wording after it can change freely.
        EXPECT_TRUE(hint.starts_with("Verification email was not sent. " + failure + " " + advice)) << hint;
    }
}

TEST(VerificationCode, HashesTimesAndCodesHaveTheirExactForms) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The leading zeros are part of the hashed text; hashing the number 123 would give another
    // digest and the code would never match.
    EXPECT_EQ(sha256_hex("000123"), "4403e0e0dc9196168d76660d9e6fbf9bc12342cae96d8e275e149db921dd40df");
    // Codes are random, so many are drawn. A number below 100000 must be padded with zeros, and
    // regex_match demands exactly six digits with nothing around them.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(std::regex_match(draw_verification_code(), std::regex("[0-9]{6}")));

    using namespace std::chrono;
    const sys_time<nanoseconds> base = sys_days(year(2026) / 1 / 2) + hours(3) + minutes(4) + seconds(5);
    // The fraction is left out when zero and otherwise written with 3, 6 or 9 digits, the shortest
    // of these that loses nothing: 250ms gives .250 and 1us gives .000001.
    const std::vector<std::pair<nanoseconds, std::string>> times = {
        {0ns, "2026-01-02T03:04:05+00:00"},
        {250ms, "2026-01-02T03:04:05.250+00:00"},
        {1us, "2026-01-02T03:04:05.000001+00:00"},
        {7ns, "2026-01-02T03:04:05.000000007+00:00"},
    };
    for (const auto& [fraction, text] : times) {
        const auto when = time_point_cast<system_clock::duration>(base + fraction);
        EXPECT_EQ(core::rfc3339_utc(when), text);
        // Parsing the written text must give back the same instant, so an expiry loses nothing by
        // being stored as text.
        EXPECT_EQ(parse_rfc3339(text), when) << text;
    }
    // Offsets are subtracted to reach UTC: 05:04:05 at +02:00 is 03:04:05, and 22:04:05 at -05:00
    // on the first is 03:04:05 on the second. A lowercase t, a zero fraction and Z are accepted
    // too.
    EXPECT_EQ(parse_rfc3339("2026-01-02T05:04:05+02:00"), base);
    EXPECT_EQ(parse_rfc3339("2026-01-01t22:04:05.000-05:00"), base);
    EXPECT_EQ(parse_rfc3339("2026-01-02T03:04:05Z"), base);
    // Refused with nullopt: no text, a date alone, a blank instead of T, a day that February
    // lacks, no offset, a point without digits and an offset without its colon.
    for (const char* bad : {"", "2026-01-02", "2026-01-02 03:04:05+00:00", "2026-02-30T00:00:00Z",
                            "2026-01-02T03:04:05", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0000"})
        EXPECT_EQ(parse_rfc3339(bad), std::nullopt) << bad;
}

} // namespace
} // namespace quill::accounts
