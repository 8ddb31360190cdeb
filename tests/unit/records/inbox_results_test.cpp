/*
 * Pins down the exact JSON text of the inbox records and the way a stored attachment list is read
 * back. The golden test writes records in their default state and with values, and compares whole
 * strings, so key names, key order and the choice between null and an empty string are all fixed
 * by it. The other two tests feed text to incoming_attachments_from_stored: sound text must
 * survive the trip from records to text and back, and damaged text must give an empty list. The
 * email from full_email() serves both the golden and the round-trip test.
 */
#include "records/inbox_results.h"

#include <gtest/gtest.h>

#include "golden.h"

namespace quill::records {
namespace {

using commands::to_json_text;
using testing::expect_goldens;

// The expected text of the first attachment of full_email(), spliced into the golden text of the
// full email. A change to that attachment has to be made here too.
const std::string kStoredAttachment =
    R"({"id":31,"filename":"logo.png","contentType":"image/png","sizeBytes":2048,"contentId":"logo@x",)"
    R"("isInline":true,"isAvailable":true})";

// Each value differs from the field's default, so a field that the writer leaves out, or writes
// with its default, changes the golden text.
IncomingEmail full_email() {
    IncomingEmail e;
    e.id = 55;
    e.smtp_account_id = 4;
    e.account_name = "Main";
    e.account_email = "me@example.com";
    e.mailbox = "INBOX";
    e.uid = 4021;
    e.message_id = "<m1@example.com>";
    e.sender_name = "Ana";
    e.sender_email = "ana@example.com";
    e.to_line = "me@example.com";
    e.cc_line = "boss@example.com";
    e.subject = "Re: Spring";
    e.received_at = "2025-03-02 11:00:00";
    e.snippet = "Thanks";
    e.text_body = "Thanks!";
    e.html_body = "<p>Thanks!</p>";
    // Filled by position, in the order of the written keys. The two entries cover both states of
    // the id: the first has one and is available, the second has none, which must be written as
    // "id":null, and is neither inline nor available.
    e.attachments = {{31, "logo.png", "image/png", 2048, "logo@x", true, true},
                     {std::nullopt, "big.zip", "application/zip", 90000000, "", false, false}};
    e.is_read = true;
    e.is_starred = true;
    e.local_folder = "inbox";
    e.is_important = true;
    e.is_pinned = true;
    return e;
}

TEST(InboxResults, GoldenTexts) {
    // Also filled by position: the closing 2 and 9 are unreadCount and totalCount. Swapping
    // neighbours of the same type would still compile, and only the text comparison would show it,
    // except for the two flags, which are both true.
    ImapAccount account{4,
                        "Main",
                        "me@example.com",
                        "imap.example.com",
                        993,
                        "ssl",
                        "me",
                        "INBOX",
                        true,
                        true,
                        "2025-03-02 11:00:00",
                        "Unable to log in: bad password",
                        2,
                        9};
    // Fields without a value are written as null and not left out: an account that was never
    // synchronised has null for lastSyncedAt and lastError, while its plain strings are "". The
    // receivedAt of an empty email is such a plain string. The folder counts run from 1 to 8 so
    // that two swapped counts show up in the text. IncomingAttachment has no filled row of its
    // own, since the full email carries two of them.
    expect_goldens({
        {"ImapAccount empty (never synchronised)", to_json_text(ImapAccount{}),
         R"({"smtpAccountId":0,"accountName":"","email":"","host":"","port":0,"security":"","username":"",)"
         R"("mailbox":"","useSmtpPassword":false,"enabled":false,"lastSyncedAt":null,"lastError":null,)"
         R"("unreadCount":0,"totalCount":0})"},
        {"ImapAccount full", to_json_text(account),
         R"({"smtpAccountId":4,"accountName":"Main","email":"me@example.com","host":"imap.example.com",)"
         R"("port":993,"security":"ssl","username":"me","mailbox":"INBOX","useSmtpPassword":true,"enabled":true,)"
         R"("lastSyncedAt":"2025-03-02 11:00:00","lastError":"Unable to log in: bad password","unreadCount":2,)"
         R"("totalCount":9})"},
        {"IncomingAttachment empty", to_json_text(IncomingAttachment{}),
         R"({"id":null,"filename":"","contentType":"","sizeBytes":0,"contentId":"","isInline":false,)"
         R"("isAvailable":false})"},
        {"IncomingEmail empty", to_json_text(IncomingEmail{}),
         R"({"id":0,"smtpAccountId":0,"accountName":"","accountEmail":"","mailbox":"","uid":0,"messageId":"",)"
         R"("senderName":"","senderEmail":"","toLine":"","ccLine":"","subject":"","receivedAt":"","snippet":"",)"
         R"("textBody":"","htmlBody":"","attachments":[],"isRead":false,"isStarred":false,"localFolder":"",)"
         R"("isImportant":false,"isPinned":false})"},
        {"IncomingEmail full", to_json_text(full_email()),
         R"({"id":55,"smtpAccountId":4,"accountName":"Main","accountEmail":"me@example.com","mailbox":"INBOX",)"
         R"("uid":4021,"messageId":"<m1@example.com>","senderName":"Ana","senderEmail":"ana@example.com",)"
         R"("toLine":"me@example.com","ccLine":"boss@example.com","subject":"Re: Spring",)"
         R"("receivedAt":"2025-03-02 11:00:00","snippet":"Thanks","textBody":"Thanks!",)"
         R"("htmlBody":"<p>Thanks!</p>","attachments":[)" +
             kStoredAttachment +
             R"(,{"id":null,"filename":"big.zip","contentType":"application/zip","sizeBytes":90000000,)"
             R"("contentId":"","isInline":false,"isAvailable":false}],"isRead":true,"isStarred":true,)"
             R"("localFolder":"inbox","isImportant":true,"isPinned":true})"},
        {"InboxFolderCounts empty", to_json_text(InboxFolderCounts{}),
         R"({"inbox":0,"starred":0,"allMail":0,"drafts":0,"important":0,"sent":0,"spam":0,"trash":0})"},
        {"InboxFolderCounts full", to_json_text(InboxFolderCounts{1, 2, 3, 4, 5, 6, 7, 8}),
         R"({"inbox":1,"starred":2,"allMail":3,"drafts":4,"important":5,"sent":6,"spam":7,"trash":8})"},
        {"AttachmentContent empty", to_json_text(AttachmentContent{}),
         R"({"id":0,"filename":"","contentType":"","sizeBytes":0,"base64Data":""})"},
        {"AttachmentContent full", to_json_text(AttachmentContent{31, "attachment", "text/plain", 2, "aGk="}),
         R"({"id":31,"filename":"attachment","contentType":"text/plain","sizeBytes":2,"base64Data":"aGk="})"},
        {"ImapSyncResult empty", to_json_text(ImapSyncResult{}),
         R"({"accountsSynced":0,"messagesReceived":0,"failedAccounts":0})"},
        {"ImapSyncResult full", to_json_text(ImapSyncResult{2, 17, 1}),
         R"({"accountsSynced":2,"messagesReceived":17,"failedAccounts":1})"},
    });
}

TEST(InboxResults, StoredAttachmentsReadBackWithTheirFallbacks) {
    // A written summary reads back unchanged.
    const auto written = to_json_text(full_email().attachments);
    // Comparing texts covers all written keys at once. The second attachment matters here, because
    // its explicit "id":null must be accepted on reading and come out as null again.
    EXPECT_EQ(to_json_text(incoming_attachments_from_stored(written)), written);

    // Absent optional keys take null, "" and false; unknown keys are skipped.
    const auto minimal =
        incoming_attachments_from_stored(R"([{"filename":"a.txt","contentType":"text/plain","sizeBytes":3,"x":1}])");
    EXPECT_EQ(to_json_text(minimal), R"([{"id":null,"filename":"a.txt","contentType":"text/plain","sizeBytes":3,)"
                                     R"("contentId":"","isInline":false,"isAvailable":false}])");
}

TEST(InboxResults, DamagedStoredAttachmentsGiveAnEmptyList) {
    // The smallest element that reads by itself, with the same three keys as the minimal one in
    // the test above. Where it stands beside a fault, the empty result must therefore come from
    // that fault.
    const std::string good = R"({"filename":"a","contentType":"text/plain","sizeBytes":1})";
    // One bad element discards the whole list, including the good one before it; the same goes for
    // text after the closing bracket. An object in place of the list, a fractional size such as
    // 1.5, a string for a flag and an element in array form count as damage too. The empty text
    // and "[]" are here because they give the same empty list, so a caller can't tell damage from
    // having no attachments.
    for (const std::string& stored : std::vector<std::string>{
             std::string(""),
             std::string("[]"),
             std::string("not json"),
             "[" + good + "] trailing",
             std::string(R"({"filename":"a"})"),
             "[" + good + R"(,{"contentType":"text/plain","sizeBytes":1}])",
             "[" + good + R"(,{"filename":"b","contentType":"text/plain"}])",
             std::string(R"([{"filename":"a","contentType":"text/plain","sizeBytes":1.5}])"),
             std::string(R"([{"filename":"a","contentType":"text/plain","sizeBytes":1,"isInline":"yes"}])"),
             std::string(R"([["a","text/plain",1]])"),
         }) {
        // The function must return normally for each of these texts; an exception would fail the
        // test as well.
        EXPECT_TRUE(incoming_attachments_from_stored(stored).empty()) << stored;
    }
}

} // namespace
} // namespace quill::records
