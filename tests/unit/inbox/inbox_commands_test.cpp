/*
 * Runs the inbox commands by name against a test database and checks both the JSON they return and
 * the rows they leave behind. The fixture registers the commands and adds two mail accounts; its
 * helpers insert messages and attachments, and the tests pass the ids they return to the commands.
 * The last test needs no database and checks how a parsed attachment is summarised.
 */
#include <fstream>
#include <iterator>

#include "database_command_test.h"
#include "inbox/commands.h"
#include "inbox/inbox_store.h"

using nlohmann::json;

namespace quill::inbox {
namespace {

class InboxCommands : public testing::DatabaseCommandTest {
  protected:
    // The base set-up comes first because the command table and the database used by the next
    // steps belong to it.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient) "
            "VALUES (1, 'Main', 'h', 587, 'starttls', 'u', 'main@example.com', ''), "
            "(2, 'Other', 'h', 587, 'starttls', 'u', 'other@example.com', '')");
    }

    // One cached message; `extra` is "column = value" pairs for the UPDATE that follows the insert.
    std::int64_t message(std::int64_t account, const std::string& received_at, const std::string& extra = "") {
        // The insert and last_insert_rowid() must share this connection, since the id is kept per
        // connection. A fresh uid for each message keeps rows of one account from clashing on the
        // cache key.
        auto db = storage::open_database(state_->database_path);
        db.prepare("INSERT INTO incoming_emails (smtp_account_id, uid, received_at, subject, sender_email) "
                   "VALUES (?1, ?2, ?3, 'subject', 'someone@example.com')")
            .bind_all(account, ++uid_, received_at)
            .run();
        auto id = db.last_insert_rowid();
        // The pairs are joined in as raw SQL, so text values bring their own quotes, as in
        // "local_folder = 'spam'".
        if (!extra.empty()) db.exec("UPDATE incoming_emails SET " + extra + " WHERE id = " + std::to_string(id));
        return id;
    }

    // Ids keep the order the command gives, so comparing vectors checks sorting as well as
    // filtering. A null account covers all accounts.
    std::vector<std::int64_t> listed(const std::string& folder, const std::string& search = "", bool unread = false,
                                     json account = nullptr) {
        std::vector<std::int64_t> ids;
        for (const auto& m :
             run_json("list_incoming_emails",
                      {{"accountId", account}, {"search", search}, {"unreadOnly", unread}, {"folder", folder}}))
            ids.push_back(m.at("id").get<std::int64_t>());
        return ids;
    }

    // SQL quote() returns a literal, which keeps types apart: text comes back as 'trash' with its
    // apostrophes, a number as 0 and a null as NULL. A bound parameter cannot stand for a column
    // name, so the name is joined in.
    std::string column(std::int64_t id, const std::string& name) {
        auto db = storage::open_database(state_->database_path);
        auto s = db.prepare("SELECT quote(" + name + ") FROM incoming_emails WHERE id = ?1");
        s.bind_all(id);
        s.step();
        return s.column<std::string>(0);
    }

    std::int64_t attachment(std::int64_t email, const std::string& filename, const std::string& data) {
        auto db = storage::open_database(state_->database_path);
        db.prepare("INSERT INTO incoming_attachments (incoming_email_id, part_index, filename, content_type, "
                   "size_bytes, data) VALUES (?1, 0, ?2, 'application/pdf', ?3, ?4)")
            .bind_all(email, filename, static_cast<std::int64_t>(data.size()), storage::Blob(data.begin(), data.end()))
            .run();
        return db.last_insert_rowid();
    }

    int uid_ = 0;
};

TEST_F(InboxCommands, ListOrderViewsAndFilters) {
    auto old_pinned = message(1, "2025-01-01T10:00:00+00:00", "is_pinned = 1");
    auto today = message(1, "2026-03-01T09:00:00+00:00", "sender_name = 'ünïcode Sender', is_read = 1");
    // Same instant written with another offset: ordered by the time, then by id.
    auto same_time = message(2, "2026-03-01T11:00:00+02:00", "subject = 'Quarterly REPORT'");
    auto starred_spam = message(1, "2026-02-01T00:00:00+00:00", "is_starred = 1, local_folder = 'spam'");
    auto starred = message(1, "2026-02-02T00:00:00+00:00", "is_starred = 1, is_important = 1, local_folder = 'sent'");
    auto draft = message(1, "2026-02-03T00:00:00+00:00", "local_folder = 'drafts', text_body = 'only in body'");

    // The pinned message leads although it is the oldest. 11:00 at +02:00 is 09:00 UTC, a tie with
    // the other message, and the later id goes first.
    EXPECT_EQ(listed("inbox"), (std::vector<std::int64_t>{old_pinned, same_time, today}));
    EXPECT_EQ(listed("  Starred "), (std::vector<std::int64_t>{starred}));
    EXPECT_EQ(listed("IMPORTANT"), (std::vector<std::int64_t>{starred}));
    EXPECT_EQ(listed("all"), (std::vector<std::int64_t>{old_pinned, same_time, today, starred}));
    EXPECT_EQ(listed("spam"), (std::vector<std::int64_t>{starred_spam}));
    EXPECT_EQ(listed("drafts"), (std::vector<std::int64_t>{draft}));
    EXPECT_EQ(listed("inbox", "   "), listed("inbox"));
    EXPECT_EQ(listed("inbox", " report "), (std::vector<std::int64_t>{same_time}));
    // Folding only ASCII letters would leave Ü and Ï unlike the stored ü and ï.
    EXPECT_EQ(listed("inbox", "ÜNÏCODE SENDER"),
              (std::vector<std::int64_t>{today}));         // the search text is lower-cased fully
    EXPECT_TRUE(listed("drafts", "only in body").empty()); // bodies are not searched
    EXPECT_EQ(listed("inbox", "", true), (std::vector<std::int64_t>{old_pinned, same_time}));
    EXPECT_EQ(listed("inbox", "", false, 2), (std::vector<std::int64_t>{same_time}));
    EXPECT_EQ(failure_of("list_incoming_emails",
                         {{"accountId", nullptr}, {"search", ""}, {"unreadOnly", false}, {"folder", "archive"}}),
              "Choose a valid inbox folder.");

    auto counts = run_json("list_inbox_folder_counts", {{"accountId", nullptr}});
    // Read messages count too, so the inbox holds three. All mail is those three plus the sent
    // one; spam and drafts stay out, and the star on the spam message is not counted. An empty
    // folder still has its key.
    EXPECT_EQ(counts, json::parse(R"({"inbox":3,"starred":1,"allMail":4,"drafts":1,"important":1,"sent":1,"spam":1,
                                      "trash":0})"));
    EXPECT_EQ(run_json("list_inbox_folder_counts", {{"accountId", 2}}).at("inbox"), 1);
}

TEST_F(InboxCommands, ListIsCappedAndReadsEveryField) {
    // Fifty more than the list returns: the cap shows at 250 while the folder count still gives
    // 300.
    for (int i = 0; i < 300; ++i)
        message(1, "2026-01-01T00:00:00+00:00");
    EXPECT_EQ(listed("inbox").size(), 250u);
    EXPECT_EQ(run_json("list_inbox_folder_counts", {{"accountId", 1}}).at("inbox"), 300);

    // The later date puts this row first among 301, ahead of the cap. The unknown key in its entry
    // is dropped, and the absent contentId and isInline become an empty string and false.
    auto id = message(1, "2027-01-01T00:00:00+00:00",
                      "attachments_json = '[{\"id\":4,\"filename\":\"a.pdf\",\"contentType\":\"application/pdf\","
                      "\"sizeBytes\":3,\"extra\":1}]'");
    auto first = run_json("list_incoming_emails",
                          {{"accountId", 1}, {"search", ""}, {"unreadOnly", false}, {"folder", "inbox"}})[0];
    EXPECT_EQ(first.at("id"), id);
    EXPECT_EQ(first.at("accountName"), "Main");
    EXPECT_EQ(first.at("accountEmail"), "main@example.com");
    // An entry without isAvailable is unavailable.
    EXPECT_EQ(first.at("attachments"), json::parse(R"([{"id":4,"filename":"a.pdf","contentType":"application/pdf",
        "sizeBytes":3,"contentId":"","isInline":false,"isAvailable":false}])"));
    // Unreadable JSON costs the message its attachment list but not its place in the result.
    sql("UPDATE incoming_emails SET attachments_json = 'not json' WHERE id = " + std::to_string(id));
    EXPECT_EQ(run_json("list_incoming_emails",
                       {{"accountId", 1}, {"search", ""}, {"unreadOnly", false}, {"folder", "inbox"}})[0]
                  .at("attachments"),
              json::array());
}

TEST_F(InboxCommands, UpdateSetsMarksAndOverrides) {
    auto id = message(1, "2026-01-01T00:00:00+00:00", "is_read = 1, updated_at = '2000-01-01 00:00:00'");
    auto update = [&](json input) { return failure_of("update_incoming_email", {{"input", input}}); };
    // "all" can be listed but is no place to move mail to. The whole request is refused, so the
    // valid star in it is not stored either.
    EXPECT_EQ(update({{"emailId", id}, {"localFolder", "all"}, {"isStarred", true}}),
              "Choose a valid destination folder.");
    EXPECT_EQ(column(id, "is_starred"), "0");
    // With no marks given the command still renews updated_at, but leaves is_read and its override
    // alone.
    EXPECT_EQ(update({{"emailId", id}}), "<no failure>");
    EXPECT_EQ(column(id, "is_read"), "1");
    EXPECT_NE(column(id, "updated_at"), "'2000-01-01 00:00:00'");
    EXPECT_EQ(column(id, "read_override"), "NULL");
    // Sending isRead writes both is_read and read_override. An override of 0 records a chosen
    // false, while starred_override stays NULL because no star was sent.
    EXPECT_EQ(update({{"emailId", id}, {"isRead", false}, {"isPinned", true}, {"localFolder", " Trash "}}),
              "<no failure>");
    EXPECT_EQ(column(id, "is_read"), "0");
    EXPECT_EQ(column(id, "read_override"), "0");
    EXPECT_EQ(column(id, "starred_override"), "NULL");
    EXPECT_EQ(column(id, "is_pinned"), "1");
    EXPECT_EQ(column(id, "local_folder"), "'trash'");
    EXPECT_EQ(update({{"emailId", id + 100}, {"isRead", true}}), "The incoming message no longer exists.");
}

TEST_F(InboxCommands, BlockSenderStoresTheAddressAndMovesItsMail) {
    std::vector<std::int64_t> ids;
    for (const char* folder : {"inbox", "spam", "trash", "sent", "drafts"})
        ids.push_back(
            message(1, "2026-01-01T00:00:00+00:00",
                    std::string("sender_email = 'boss@example.com', is_pinned = 1, local_folder = '") + folder + "'"));
    auto other = message(1, "2026-01-01T00:00:00+00:00");
    // Five messages have this sender but the count is 2, and trash and sent mail stay where they
    // are. The address is trimmed and lower-cased before it is matched.
    EXPECT_EQ(run("block_inbox_sender", {{"senderEmail", "  Boss@Example.COM "}}), "2");
    // A display form blocks the address inside it, which is what incoming mail is matched on.
    EXPECT_EQ(run("block_inbox_sender", {{"senderEmail", "The Boss <BOSS@example.com>"}}), "2");
    EXPECT_EQ(column(ids[0], "local_folder"), "'spam'");
    EXPECT_EQ(column(ids[0], "is_pinned"), "0");
    EXPECT_EQ(column(ids[2], "local_folder"), "'trash'");
    EXPECT_EQ(column(ids[3], "local_folder"), "'sent'");
    EXPECT_EQ(column(other, "local_folder"), "'inbox'");
    auto db = storage::open_database(state_->database_path);
    // Blocking twice must leave one row: group_concat would join two with a comma and fail the
    // comparison.
    auto rows = db.prepare("SELECT group_concat(email) FROM blocked_inbox_senders");
    rows.step();
    EXPECT_EQ(rows.column<std::string>(0), "boss@example.com");
    for (const char* bad : {"The Boss", "", "boss@", "a@b.c\r\nBcc: x@y.z"})
        EXPECT_EQ(failure_of("block_inbox_sender", {{"senderEmail", bad}}),
                  "The sender does not have a valid email address.")
            << bad;
}

TEST_F(InboxCommands, AttachmentContentAndSave) {
    auto email = message(1, "2026-01-01T00:00:00+00:00");
    // The length is given because the zero byte would otherwise end the string after four
    // characters.
    std::string bytes("%PDF\0\xff", 6);
    // The name loses everything up to the last backslash, and the U+202E control that would make
    // the rest display right to left, which leaves reportfdp.exe.
    auto id = attachment(email, "C:\\Users\\x\\report\u202Efdp.exe", bytes);
    EXPECT_EQ(run_json("get_incoming_attachment_content", {{"attachmentId", id}}),
              json::parse(R"({"id":)" + std::to_string(id) +
                          R"(,"filename":"reportfdp.exe","contentType":"application/pdf","sizeBytes":6,
                             "base64Data":"JVBERgD/"})"));
    auto blank = attachment(message(1, "2026-01-01T00:00:00+00:00"), "dir/  ", "x");
    EXPECT_EQ(run_json("get_incoming_attachment_content", {{"attachmentId", blank}}).at("filename"), "attachment");
    const std::string missing = "This attachment is not stored locally. Refresh the account and try again.";
    EXPECT_EQ(failure_of("get_incoming_attachment_content", {{"attachmentId", id + 100}}), missing);

    // The old content is longer than six bytes, so leftovers would show if saving did not
    // truncate. The inner block closes the stream before the command writes.
    auto target = (folder_.path() / "saved.pdf").string();
    { std::ofstream(target) << "older and longer content"; }
    EXPECT_EQ(run_json("save_incoming_attachment", {{"attachmentId", id}, {"outputPath", "  " + target + " "}}),
              target);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    auto save = [&](const std::string& path, std::int64_t which) {
        return failure_of("save_incoming_attachment", {{"attachmentId", which}, {"outputPath", path}});
    };
    EXPECT_EQ(save("   ", id), "Choose where to save the attachment.");
    EXPECT_EQ(save(target, id + 100), missing);
    EXPECT_EQ(save(folder_.path().string() + "/", id), "Choose a valid attachment filename.");
    EXPECT_EQ(save(folder_.path().string() + "/..", id), "Choose a valid attachment filename.");
    // Missing parent folders are not created, and the system's own error text ends the sentence.
    EXPECT_EQ(save(folder_.path().string() + "/no/such/folder/a.pdf", id),
              "Unable to save the attachment: No such file or directory");
}

TEST_F(InboxCommands, CacheKeyHoldsTheUidValidity) {
    // After the server renumbers the mailbox, UID 5 names another message: both rows stay.
    auto insert = [&](int uid_validity, const char* subject) {
        // Inserts directly because message() picks a new uid each time, and here the uid has to
        // stay 5.
        storage::open_database(state_->database_path)
            .prepare("INSERT INTO incoming_emails (smtp_account_id, uid, uid_validity, received_at, subject) "
                     "VALUES (1, 5, ?1, '2026-01-01T00:00:00+00:00', ?2)")
            .bind_all(uid_validity, subject)
            .run();
    };
    insert(100, "before");
    insert(200, "after");
    EXPECT_EQ(listed("inbox").size(), 2u);
    EXPECT_THROW(insert(200, "again"), storage::SqliteError);
}

TEST(InboxStore, AttachmentSummaryFromParsedPart) {
    ParsedAttachment parsed{"logo.png", "image/png", "logo@x", true, std::string(5, 'x')};
    // With an id the attachment counts as available, and its size is the length of the data.
    // Without one it has neither id nor availability.
    auto stored = make_incoming_attachment(parsed, 12);
    EXPECT_EQ(stored.id, 12);
    EXPECT_TRUE(stored.is_available);
    EXPECT_EQ(stored.size_bytes, 5);
    EXPECT_EQ(stored.content_id, "logo@x");
    auto pending = make_incoming_attachment(parsed, std::nullopt);
    EXPECT_FALSE(pending.id);
    EXPECT_FALSE(pending.is_available);
}

} // namespace
} // namespace quill::inbox
