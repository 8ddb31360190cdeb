/*
 * Checks how the account argument records are read from JSON and how the ones that hold a password
 * are printed. A table pairs each record's refusal function with a JSON text and the exact answer,
 * either "read" or the reader's error text. The remaining tests call read_text directly to inspect
 * a field or the printed form, so a refusal there ends the test with an exception instead of a
 * text mismatch. One sample text for starting a verification serves the table, the id test and the
 * print test.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "args_test_util.h"
#include "records/accounts_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

// Naming the record type turns the template into a plain function pointer with the signature of
// ReadCase::read, which lets one table mix records.
constexpr auto tester = refusal<TestSmtpCredentialsInput>;
constexpr auto confirm = refusal<ConfirmSmtpVerificationInput>;
constexpr auto metadata = refusal<UpdateSmtpAccountMetadataInput>;
constexpr auto begin = refusal<BeginSmtpVerificationInput>;
constexpr auto imap = refusal<SaveImapAccountInput>;
constexpr auto bulk = refusal<BulkUpdateSmtpAccountsInput>;
constexpr auto import = refusal<ImportSmtpInput>;

// Carries no id, and its first key follows the brace directly, because with_id inserts at offset
// 1. The nested uiOnly key matches no field of the record, so reading this text also shows that
// unknown keys are skipped.
constexpr std::string_view kBegin =
    R"({"name": "Main", "provider": "custom", "host": "smtp.example.org", "port": 587, "security": "starttls",
        "username": "me", "password": "hunter2-secret", "fromEmail": "me@example.org", "replyToEmail": "",
        "fromName": "Me", "verificationRecipient": "me@example.org", "defaultLimit": 200, "uiOnly": {"x": [1]}})";

TEST(AccountsArgs, Refusals) {
    // Arrays must carry even the optional elements: `[[1], 100]` is refused with length 2 of 3,
    // and adding a null makes it read, while the object form needs only accountIds. Too many
    // elements give a different message from too few. Values are not range checked at this stage,
    // so port -1 and an empty password are read.
    const ReadCase cases[] = {
        {tester, R"({"host": "h", "port": 587, "security": "ssl", "username": "u", "password": "p", "fromEmail": "f",
                     "recipient": "r"})",
         "read"},
        {tester, R"({"host": "h", "port": "587", "security": "ssl", "username": "u", "password": "p", "fromEmail": "f",
                     "recipient": "r"})",
         R"(invalid type: string "587", expected i64)"},
        {tester, R"({"host": "h", "port": 587, "security": "ssl", "username": "u", "password": "p", "fromEmail": "f"})",
         "missing field `recipient`"},
        {tester, R"(["h", 587, "ssl", "u", "p", "f"])",
         "invalid length 6, expected struct TestSmtpCredentialsInput with 7 elements"},
        {confirm, R"([7, "x"])", "read"},
        {confirm, R"([7])", "invalid length 1, expected struct ConfirmSmtpVerificationInput with 2 elements"},
        {confirm, R"([7, "1", 3])", "invalid length 3, expected fewer elements in array"},
        {confirm, R"({"accountId": 7, "code": 123})", "invalid type: integer `123`, expected a string"},
        {metadata, R"({"accountId": 1, "name": "n", "fromEmail": "f", "fromName": "m", "replyToEmail": null})",
         "invalid type: null, expected a string"},
        {metadata, R"({"accountId": 1, "name": "n", "fromEmail": "f", "fromName": "m"})",
         "missing field `replyToEmail`"},
        {metadata, R"([1, "n", "f", "", "m"])", "read"},
        {begin, std::string(kBegin), "read"},
        {begin, R"({"id": 3, "port": 25.5})", "invalid type: floating point `25.5`, expected i64"},
        {begin, "{}", "missing field `name`"},
        {begin, R"([null, "n", "p", "h", -1, "s", "u", "", "f", "", "m", "v", 0])", "read"},
        {begin, R"([1, "n", "p", "h", 25, "s", "u", "", "f", "", "m", "v"])",
         "invalid length 12, expected struct BeginSmtpVerificationInput with 13 elements"},
        {imap, R"({"smtpAccountId": 1, "host": "h", "port": 993, "security": "ssl", "username": "u", "password": "",
                   "mailbox": "INBOX", "useSmtpPassword": null, "enabled": true})",
         "invalid type: null, expected a boolean"},
        {imap, R"([1, "h", 993, "ssl", "u", "", "INBOX", true, true])", "read"},
        {bulk, R"({"accountIds": []})", "read"},
        {bulk, R"({"accountIds": [1], "isActive": 1})", "invalid type: integer `1`, expected a boolean"},
        {bulk, R"({"accountIds": [1, "2"]})", R"(invalid type: string "2", expected i64)"},
        {bulk, R"([[1], 100])", "invalid length 2, expected struct BulkUpdateSmtpAccountsInput with 3 elements"},
        {bulk, R"([[1], 100, null])", "read"},
        {import, R"({"content": "a,b"})", "missing field `filename`"},
        {import, R"(["a.csv", "a,b"])", "read"},
    };
    // A mismatch does not stop the loop, so one run reports each failing row. Only ArgumentError
    // is turned into text; malformed JSON in a row would throw out of the test.
    testing::expect_cases(cases);
}

TEST(AccountsArgs, AbsentAndNullIdBothMeanANewAccountAndZeroIsAnId) {
    // Builds the three id states from one text: "0" gives `{"id": 0, "name": ...`, "null" gives an
    // explicit null, and an empty argument leaves the key out.
    auto with_id = [](std::string_view id) {
        std::string text(kBegin);
        if (!id.empty()) text.insert(1, std::string(R"("id": )") + std::string(id) + ", ");
        return read_text<BeginSmtpVerificationInput>(text).id;
    };
    EXPECT_FALSE(with_id("").has_value());
    EXPECT_FALSE(with_id("null").has_value());
    // An empty optional does not compare equal to 0, so this checks presence as well as value.
    // Callers must test whether the id is present, not whether it is nonzero.
    EXPECT_EQ(with_id("0"), 0);
}

TEST(AccountsArgs, PrintsNeverCarryThePassword) {
    const auto begin_input = read_text<BeginSmtpVerificationInput>(kBegin);
    // Array form follows field order, which puts the password fifth here and sixth in the IMAP
    // record below.
    const auto tester_input = read_text<TestSmtpCredentialsInput>(
        R"(["smtp.example.org", 465, "ssl", "me", "hunter2-secret", "me@example.org", "you@example.org"])");
    const auto imap_input = read_text<SaveImapAccountInput>(
        R"([4, "imap.example.org", 993, "ssl", "me", "hunter2-secret", "INBOX", false, true])");

    // One stream takes all three records so that a single search covers them. That works because
    // the samples share the same password; a sample with another one would need its own search.
    std::ostringstream logged;
    logged << begin_input << '\n' << tester_input << '\n' << imap_input;
    EXPECT_EQ(logged.str().find("hunter2"), std::string::npos) << logged.str();

    // Comparing the whole text shows that the password key stays in place with a marker as its
    // value, and that the other fields are printed unchanged.
    EXPECT_EQ(redacted_summary(tester_input),
              R"({"host":"smtp.example.org","port":465,"security":"ssl","username":"me","password":"<redacted>",)"
              R"("fromEmail":"me@example.org","recipient":"you@example.org"})");
    EXPECT_EQ(redacted_summary(imap_input),
              R"({"smtpAccountId":4,"host":"imap.example.org","port":993,"security":"ssl","username":"me",)"
              R"("password":"<redacted>","mailbox":"INBOX","useSmtpPassword":false,"enabled":true})");
    // Looks for a fragment only: an absent id is printed as null, directly before the name.
    EXPECT_NE(redacted_summary(begin_input).find(R"("id":null,"name":"Main")"), std::string::npos);
}

} // namespace
} // namespace quill::records
