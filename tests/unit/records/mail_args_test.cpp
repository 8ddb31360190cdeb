/*
 * Reads the arguments for sending a single email and for updating an incoming one. Two tests check
 * which fields a successful read fills in, from objects and from arrays, and one checks the flags
 * of an update. The refusal table gives the exact outcome of each input, where "read" means
 * accepted. The send record shows how defaulted fields behave when absent, null or cut off the end
 * of an array; the update record shows optional fields, integer limits and repeated keys.
 */
#include <gtest/gtest.h>

#include "args_test_util.h"
#include "records/inbox_args.h"
#include "records/mail_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

constexpr auto send = refusal<SendIndividualEmailInput>;
constexpr auto update = refusal<UpdateIncomingEmailInput>;

TEST(MailArgs, IndividualSendWithOnlyTheRequiredKeysTakesTheDefaults) {
    // These five keys are the required ones. The other five fields fall back to an empty string,
    // empty lists or no value.
    const auto r = read_text<SendIndividualEmailInput>(
        R"({"smtpAccountId": 2, "toEmail": "a@b.c", "subject": "S", "textBody": "T", "htmlBody": "<p>T</p>"})");
    EXPECT_EQ(r.smtp_account_id, 2);
    EXPECT_EQ(r.to_email, "a@b.c");
    EXPECT_EQ(r.recipient_name, "");
    EXPECT_TRUE(r.cc_emails.empty());
    EXPECT_TRUE(r.bcc_emails.empty());
    EXPECT_FALSE(r.signature_id.has_value());
    EXPECT_TRUE(r.attachments.empty());
}

TEST(MailArgs, IndividualSendArraysAndMixedAttachments) {
    // Eight elements: the signature and the attachments take their defaults.
    const auto short_form = read_text<SendIndividualEmailInput>(R"([1, "a@b.c", "Ann", ["c@d.e"], [], "S", "T", "H"])");
    EXPECT_EQ(short_form.recipient_name, "Ann");
    EXPECT_EQ(short_form.cc_emails, std::vector<std::string>{"c@d.e"});
    EXPECT_FALSE(short_form.signature_id.has_value());

    // All ten elements in field order: account, recipient address, recipient name, cc, bcc,
    // subject, text, HTML, signature, attachments. The attachment list mixes an object with an
    // array, and both must read alike.
    const auto full = read_text<SendIndividualEmailInput>(
        R"([1, "a@b.c", "", [], ["x@y.z"], "S", "T", "H", 7,
            [{"filename": "a.pdf", "contentType": "application/pdf", "base64Data": "QQ=="}, ["b.txt", "text/plain", ""]]])");
    EXPECT_EQ(full.signature_id, 7);
    ASSERT_EQ(full.attachments.size(), 2u);
    EXPECT_EQ(full.attachments[0].content_type, "application/pdf");
    EXPECT_EQ(full.attachments[1].filename, "b.txt");
}

// A default stands in for an absent key only. A null recipientName or ccEmails is refused with a
// type error, whereas a null signatureId is accepted, because its type allows having no value. In
// the update rows, a wrong type is reported ahead of a missing field: {"isRead": "yes"} complains
// about the boolean and not about the absent emailId. With two wrong flags, isRead is the one
// reported although isStarred stands first in the text.
TEST(MailArgs, Refusals) {
    // The length in a short-array error is the position of the first required element that is
    // missing, not the number given. For [1, "a", "n"], positions 3 and 4 (cc and bcc) take their
    // defaults and the subject at position 5 is missing, so the message says 5. For [1] the
    // address at position 1 is missing, so it says 1. UpdateIncomingEmailInput has no such run:
    // five elements are refused, though nulls would do for the last five of six. The emailId rows
    // sit on both sides of 2^63 - 1, the largest i64.
    const ReadCase cases[] = {
        {send,
         R"({"smtpAccountId": 1, "toEmail": "a", "subject": "S", "textBody": "T", "htmlBody": "H", "signatureId": null})",
         "read"},
        {send,
         R"({"smtpAccountId": 1, "toEmail": "a", "subject": "S", "textBody": "T", "htmlBody": "H", "recipientName": null})",
         "invalid type: null, expected a string"},
        {send,
         R"({"smtpAccountId": 1, "toEmail": "a", "subject": "S", "textBody": "T", "htmlBody": "H", "ccEmails": null})",
         "invalid type: null, expected a sequence"},
        {send,
         R"({"smtpAccountId": 1, "toEmail": "a", "subject": "S", "textBody": "T", "htmlBody": "H", "ccEmails": ["a", 5]})",
         "invalid type: integer `5`, expected a string"},
        {send, R"({"smtpAccountId": 1, "toEmail": "a", "subject": "S", "textBody": "T", "htmlBody": "H",
                   "attachments": [{"filename": "a", "contentType": "b"}]})",
         "missing field `base64Data`"},
        {send,
         R"({"smtpAccountId": 1, "toEmail": "a", "subject": "S", "textBody": "T", "htmlBody": "H", "attachments": ["a.pdf"]})",
         R"(invalid type: string "a.pdf", expected struct CampaignAttachmentInput)"},
        {send, R"({"smtpAccountId": 1, "toEmail": "a", "textBody": "T"})", "missing field `subject`"},
        // Arrays cut short: the defaulted run is skipped up to the next required field.
        {send, "[]", "invalid length 0, expected struct SendIndividualEmailInput with 10 elements"},
        {send, R"([1])", "invalid length 1, expected struct SendIndividualEmailInput with 10 elements"},
        {send, R"([1, "a", "n"])", "invalid length 5, expected struct SendIndividualEmailInput with 10 elements"},
        {send, R"([1, "a", "n", [], []])",
         "invalid length 5, expected struct SendIndividualEmailInput with 10 elements"},
        {send, R"([1, "a", "n", [], [], "S", "T"])",
         "invalid length 7, expected struct SendIndividualEmailInput with 10 elements"},
        {send, R"([1, "a", "n", [], [], "S", "T", "H", null, [], 0])",
         "invalid length 11, expected fewer elements in array"},
        {send, "null", "invalid type: null, expected struct SendIndividualEmailInput"},

        {update, R"({"emailId": 5, "isRead": null, "isStarred": true})", "read"},
        {update, R"({"emailId": 9, "localFolder": null})", "read"},
        {update, R"({"emailId": "5"})", R"(invalid type: string "5", expected i64)"},
        {update, R"({"emailId": 5.0})", "invalid type: floating point `5.0`, expected i64"},
        {update, R"({"emailId": 9223372036854775807})", "read"},
        {update, R"({"emailId": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {update, R"({"email_id": 5})", "missing field `emailId`"},
        {update, R"({"isRead": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {update, R"({"isStarred": 1, "isRead": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {update, R"({"emailId": 1, "junk": [{"a": [1, 2]}, null]})", "read"},
        {update, R"("abc")", R"(invalid type: string "abc", expected struct UpdateIncomingEmailInput)"},
        {update, R"([9, null, null, null, null, null])", "read"},
        {update, R"([9, null, null, null, null])",
         "invalid length 5, expected struct UpdateIncomingEmailInput with 6 elements"},
    };
    testing::expect_cases(cases);
}

TEST(MailArgs, InboxFlagsKeepWhatWasGiven) {
    // The key emailId is given twice on purpose, with another value at the end.
    const auto r =
        read_text<UpdateIncomingEmailInput>(R"({"emailId": 5, "isRead": null, "isStarred": true, "emailId": 6})");
    EXPECT_EQ(r.email_id, 6); // the last of a repeated key counts
    // A null flag ends up like an absent one, as local_folder shows below, so neither can be
    // mistaken for a request to set false.
    EXPECT_FALSE(r.is_read.has_value());
    EXPECT_EQ(r.is_starred, true);
    EXPECT_FALSE(r.local_folder.has_value());
}

} // namespace
} // namespace quill::records
