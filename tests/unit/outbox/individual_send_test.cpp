// The one-off send: its checks, the message it hands the transport, and its local records.
#include <gtest/gtest.h>

#include <regex>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "database_command_test.h"
#include "mail/message_id.h"
#include "outbox/commands.h"
#include "outbox/individual_send.h"
#include "recording_transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

namespace quill::outbox {
namespace {

using namespace mail;

using nlohmann::json;

// 2026-03-01T10:20:30.123456700Z
const std::chrono::system_clock::time_point kSendTime{std::chrono::nanoseconds(1772360430123456700)};
// What a send answers when all local records succeed. Warnings about failed records are appended
// to this text after a space.
const std::string kOk = reply_code_text(250);

class IndividualSendTest : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        // The clock is fixed, so uid and received_at can be compared exactly, and every send in a
        // test starts from the same instant.
        register_commands(table_, {transport_, [] { return kSendTime; }});
        // Only account 1 can send. Account 2 is inactive, 3 is unverified, and 4 passes both
        // checks but has no stored password.
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
            "verification_recipient, is_active, is_verified) VALUES "
            "(1, 'Main', '127.0.0.1', 25, 'none', 'user', 'Owner@Example.ORG', 'Owner', 'o@example.org', 1, 1), "
            "(2, 'Idle', 'h', 25, 'none', 'u', 'idle@example.org', '', 'o@example.org', 0, 1), "
            "(3, 'New', 'h', 25, 'none', 'u', 'new@example.org', '', 'o@example.org', 1, 0), "
            "(4, 'Keyless', 'h', 25, 'none', 'u', 'nokey@example.org', '', 'o@example.org', 1, 1)");
        // Account 4 is left out so that its missing password is the only reason for a refusal.
        for (int id : {1, 2, 3})
            secrets::store_smtp_password(id, "pw");
    }

    // Starts from a complete, valid request and replaces whole top-level keys, so a test names
    // only what differs. An array such as attachments is replaced, not extended.
    json input(json changes = json::object()) {
        json in = {{"smtpAccountId", 1},
                   {"toEmail", "ann@example.com"},
                   {"subject", "Hello"},
                   {"textBody", "Hi"},
                   {"htmlBody", "<p>Hi</p>"}};
        // Empty braces, as in refusal({}), make a JSON null and not an empty object, and update
        // would throw on a null.
        if (changes.is_object()) in.update(changes);
        return {{"input", in}};
    }
    std::string send(json changes = json::object()) {
        return run_json("send_individual_email", input(std::move(changes))).get<std::string>();
    }
    std::string refusal(json changes) { return failure_of("send_individual_email", input(std::move(changes))); }

    // Opens its own connection, so it sees what has been committed to the file. The table name is
    // pasted into the SQL and has to be a literal from the tests.
    std::int64_t count(const std::string& table) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare("SELECT count(*) FROM " + table);
        q.step();
        return q.column<std::int64_t>(0);
    }
    // Rows come in id order, so an index follows the order of insertion, with rows seeded by a
    // test first.
    json sent_copies() {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare("SELECT uid, message_id, to_line, cc_line, subject, received_at, snippet, text_body, "
                            "html_body, attachments_json, is_read, is_starred, local_folder, mailbox, sender_name, "
                            "sender_email FROM incoming_emails ORDER BY id");
        json rows = json::array();
        while (q.step()) {
            json row = json::object();
            for (int i = 0; i < q.column_count(); ++i) {
                // Integers stay numbers so that uid and the flags compare with numeric literals;
                // every other column is read as text.
                if (q.column_type(i) == storage::ColumnType::integer)
                    row[q.column_name(i)] = q.column<std::int64_t>(i);
                else
                    row[q.column_name(i)] = q.column<std::string>(i);
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Exists before SetUp runs, which stores the account passwords through it.
    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    // The recording fake, which can also stop as a broken send would.
    struct FakeTransport : testing::RecordingTransport {
        bool throw_next = false;
        SendResult send(const SmtpServer& server, const OutgoingEmail& email) override {
            // The flag is cleared as it is read, so one send throws and the next behaves normally.
            // The throw comes before the base class is called, so that send is not recorded.
            if (std::exchange(throw_next, false)) throw std::runtime_error("boom");
            return RecordingTransport::send(server, email);
        }
    };
    // Shared with the registered commands, so a test can prepare a failure and afterwards read
    // what was sent.
    std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
};

TEST_F(IndividualSendTest, SendsThePersonalisedMessageAndRecordsItOnce) {
    // Three contacts have the same address apart from letter case. The newest one is marked
    // deleted below, so the 2025 row supplies the values: the most recently updated contact that
    // is still usable wins, not the first one inserted.
    sql("INSERT INTO contacts (email, first_name, display_name, consent_source, updated_at) VALUES "
        "('ann@example.com', 'Old', 'Old Ann', 'form', '2020-01-01 00:00:00'), "
        "('ANN@example.com', 'Ann', 'Ann Lee', 'form', '2025-01-01 00:00:00'), "
        "('ann@example.com', 'Gone', 'Gone', 'form', '2026-01-01 00:00:00')");
    sql("UPDATE contacts SET status = 'deleted' WHERE first_name = 'Gone'");
    sql("INSERT INTO email_signatures (id, name, html_content, text_content) VALUES "
        "(7, 'Sig', '<b>{{first_name}}</b>', '-- {{first_name}}')");
    // One Cc entry may hold several addresses separated by semicolons or commas. Addresses are
    // lower-cased and kept once, with To before Cc before Bcc: ann leaves Cc because she is the
    // recipient, the second bob is a repeat, and Carol leaves Bcc because Cc already has her.
    const std::string answer =
        send({{"toEmail", "  Ann@Example.COM "},
              {"recipientName", "Ignored Name"},
              {"ccEmails", {"bob@example.com; ann@example.com", "BOB@example.com, carol@example.com"}},
              {"bccEmails", {"Carol@Example.com", "dan@example.com"}},
              {"subject", "  Hi {{first_name}}  "},
              {"textBody", "Dear {{first_name}}"},
              {"htmlBody", "<p>{{display_name}}</p>"},
              {"signatureId", 7},
              {"attachments",
               {{{"filename", "C:\\docs\\a.txt"}, {"contentType", "text/plain"}, {"base64Data", "aGVsbG8="}},
                {{"filename", "b.bin"}, {"contentType", ""}, {"base64Data", "AAE="}}}}});
    EXPECT_EQ(answer, kOk);

    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 1u);
    const OutgoingEmail& e = sent[0].email;
    EXPECT_EQ(sent[0].server.password, "pw");
    EXPECT_EQ(e.to_email, "ann@example.com");
    // The contact's display name takes precedence over the recipientName in the request.
    EXPECT_EQ(e.recipient_name, "Ann Lee");
    EXPECT_EQ(e.cc_emails, (std::vector<std::string>{"bob@example.com", "carol@example.com"}));
    EXPECT_EQ(e.bcc_emails, (std::vector<std::string>{"dan@example.com"}));
    EXPECT_EQ(e.subject, "Hi Ann");
    // The signature is added after a blank line and its own placeholder is filled in too.
    EXPECT_EQ(e.text_body, "Dear Ann\n\n-- Ann");
    EXPECT_EQ(e.html_body, "<p>Ann Lee</p><br><br><div class=\"quillstone-signature\"><b>Ann</b></div>");
    ASSERT_EQ(e.attachments.size(), 2u);
    // Only the last part of a Windows path is kept as the filename, and an empty content type
    // falls back to the general binary one.
    EXPECT_EQ(e.attachments[0].filename, "a.txt");
    EXPECT_EQ(e.attachments[1].content_type, "application/octet-stream");
    ASSERT_TRUE(e.message_id);
    // The identifier carries the account id 1, a random version 4 UUID and the sender's domain in
    // lower case, although the account stores it as Example.ORG.
    EXPECT_TRUE(
        std::regex_match(*e.message_id, std::regex("quillstone\\.individual\\.1\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                   "[89ab][0-9a-f]{3}-[0-9a-f]{12}@example\\.org")))
        << *e.message_id;

    const json copies = sent_copies();
    ASSERT_EQ(copies.size(), 1u);
    const json& c = copies[0];
    // The uid is the clock in whole microseconds, negated: 1772360430123456700 ns divided by 1000
    // gives 1772360430123456. The received_at text below keeps the full nanoseconds.
    EXPECT_EQ(c["uid"], -1772360430123456);
    EXPECT_EQ(c["received_at"], "2026-03-01T10:20:30.123456700+00:00");
    EXPECT_EQ(c["message_id"], *e.message_id);
    EXPECT_EQ(c["mailbox"], "QUILLSTONE_SENT");
    EXPECT_EQ(c["local_folder"], "sent");
    EXPECT_EQ(c["to_line"], "ann@example.com");
    // dan, who was in Bcc, appears in neither address line of the copy.
    EXPECT_EQ(c["cc_line"], "bob@example.com, carol@example.com");
    EXPECT_EQ(c["subject"], "Hi Ann");
    EXPECT_EQ(c["text_body"], e.text_body);
    EXPECT_EQ(c["snippet"], e.text_body);
    EXPECT_EQ(c["html_body"], e.html_body);
    EXPECT_EQ(c["sender_name"], "Owner");
    // The sender's address keeps the account's spelling; only the domain inside the message id is
    // lower-cased.
    EXPECT_EQ(c["sender_email"], "Owner@Example.ORG");
    EXPECT_EQ(c["is_read"], 1);
    EXPECT_EQ(c["is_starred"], 0);

    auto db = storage::open_database(state_->database_path);
    // The stored rows supply the ids and sizes for the expected JSON, so the test ties
    // attachments_json to the real attachment rows without assuming how ids are assigned.
    auto rows = db.prepare("SELECT id, part_index, filename, size_bytes, data FROM incoming_attachments ORDER BY id");
    // Keys in the written order.
    nlohmann::ordered_json expected_entries = nlohmann::ordered_json::array();
    // Its size doubles as the expected part_index: 0 for the first row and 1 for the second, as
    // each blob is added only after the check.
    std::vector<std::string> data;
    while (rows.step()) {
        // The content type is chosen by position: the array is still empty for the first row,
        // which is the text file. The comparison below is made on the dumped text, so key order
        // counts, and a plain json object would sort its keys.
        expected_entries.push_back(
            {{"id", rows.column<std::int64_t>(0)},
             {"filename", rows.column<std::string>(2)},
             {"contentType", expected_entries.empty() ? "text/plain" : "application/octet-stream"},
             {"sizeBytes", rows.column<std::int64_t>(3)},
             {"contentId", ""},
             {"isInline", false},
             {"isAvailable", true}});
        EXPECT_EQ(rows.column<std::int64_t>(1), static_cast<std::int64_t>(data.size()));
        const auto blob = rows.column<storage::Blob>(4);
        data.emplace_back(blob.begin(), blob.end());
    }
    // The second file starts with a zero byte, so its length is given explicitly; without it the
    // string would end before the first byte.
    EXPECT_EQ(data, (std::vector<std::string>{"hello", std::string("\x00\x01", 2)}));
    EXPECT_EQ(c["attachments_json"], expected_entries.dump());

    auto usage = db.prepare("SELECT smtp_account_id, usage_type, recipient FROM smtp_usage_events");
    ASSERT_TRUE(usage.step());
    EXPECT_EQ(usage.column<std::int64_t>(0), 1);
    EXPECT_EQ(usage.column<std::string>(1), "individual");
    EXPECT_EQ(usage.column<std::string>(2), "ann@example.com");
    // One event for the whole message, naming the To address; the Cc and Bcc recipients add none.
    EXPECT_FALSE(usage.step());
}

TEST_F(IndividualSendTest, ARecipientWithoutAContactIsNamedFromTheInputAndATextOnlyMessageHasNoHtml) {
    // An archived contact is not used for its values, so this recipient is treated as one without
    // a contact.
    sql("INSERT INTO contacts (email, first_name, consent_source, archived_at) VALUES "
        "('zoe@example.com', 'Archived', 'form', '2025-01-01 00:00:00')");
    sql("INSERT INTO email_signatures (id, name, html_content, text_content) VALUES (7, 'Sig', '<b>x</b>', 'Zed')");
    // The name is trimmed but keeps its inner spaces as display name. For the placeholders it is
    // split into words: the first is first_name and the rest, joined by single spaces, is
    // last_name, giving "Zoe" and "van Dijk". Consent reads "unknown" without a contact. The blank
    // HTML body stays empty even though the signature has an HTML part.
    EXPECT_EQ(send({{"toEmail", "zoe@example.com"},
                    {"recipientName", "  Zoe   van  Dijk "},
                    {"textBody", "{{first_name}}|{{last_name}}|{{display_name}}|{{consent}}"},
                    {"htmlBody", "  "},
                    {"signatureId", 7}}),
              kOk);
    const OutgoingEmail e = transport_->sent().at(0).email;
    EXPECT_EQ(e.recipient_name, "Zoe   van  Dijk");
    EXPECT_EQ(e.text_body, "Zoe|van Dijk|Zoe   van  Dijk|unknown\n\nZed");
    EXPECT_EQ(e.html_body, "");
    EXPECT_EQ(sent_copies().at(0)["html_body"], "");

    // No name at all: no display name, and a blank text body still carries the signature.
    send({{"toEmail", "nobody@example.com"}, {"textBody", ""}, {"htmlBody", "<p>x</p>"}, {"signatureId", 7}});
    const OutgoingEmail second = transport_->sent().at(1).email;
    EXPECT_FALSE(second.recipient_name.has_value());
    // The separator is written even when there is no text before it.
    EXPECT_EQ(second.text_body, "\n\nZed");
}

TEST_F(IndividualSendTest, RefusesBeforeSendingAndWritesNothing) {
    // Each entry spoils one part of an otherwise valid request, so the sentence shows which check
    // refused it. A bad Cc address is quoted in lower case, after normalisation, and one good
    // address beside it does not rescue the list.
    const std::pair<json, std::string> cases[] = {
        {{{"toEmail", "not an address"}}, "Enter a valid recipient email address."},
        {{{"subject", "   "}}, "Enter an email subject."},
        {{{"textBody", " "}, {"htmlBody", "\n"}}, "Write an email message before sending."},
        {{{"smtpAccountId", 99}}, "The selected sending account no longer exists."},
        {{{"smtpAccountId", 2}}, "Select an active, verified sending account."},
        {{{"smtpAccountId", 3}}, "Select an active, verified sending account."},
        {{{"smtpAccountId", 4}}, "The SMTP password has not been configured."},
        {{{"signatureId", 42}}, "The selected email signature no longer exists."},
        {{{"ccEmails", {"ok@example.com", "Not-An-Address"}}}, "Enter a valid Cc email address: not-an-address"},
        {{{"bccEmails", {"a@b@c"}}}, "Enter a valid Bcc email address: a@b@c"},
        {{{"attachments", {{{"filename", " "}, {"contentType", ""}, {"base64Data", ""}}}}},
         "Every attachment must have a valid filename."},
    };
    for (const auto& [changes, sentence] : cases)
        EXPECT_EQ(refusal(changes), sentence) << changes.dump();
    transport_->fail_next("SMTP delivery failed: permanent error (550)");
    EXPECT_EQ(refusal({}), "SMTP delivery failed: permanent error (550)");
    // The one recorded message is the send the transport refused just above; none of the table's
    // requests got that far.
    EXPECT_EQ(transport_->sent().size(), 1u);
    EXPECT_EQ(count("smtp_usage_events"), 0);
    EXPECT_EQ(count("incoming_emails"), 0);
}

// Calls the send function directly, because the command's refusal is compared only as a sentence,
// while the exception also carries the retryable flag. The same sentence is used both times, so
// the flag must come from the transport's result and not from the wording.
TEST_F(IndividualSendTest, ARefusedSendKeepsWhetherTheTransportCalledItRetryable) {
    const auto request = commands::read_argument<records::SendIndividualEmailInput>(input()["input"]);
    const IndividualSendServices services{transport_, [] { return kSendTime; }};
    for (const bool retryable : {true, false}) {
        transport_->fail_next("SMTP delivery failed: 451 busy", retryable);
        try {
            send_individual_message(request, state_->database_path, services);
            // Marks the failure without leaving the test, so the second value is still tried.
            ADD_FAILURE() << "sent";
        } catch (const IndividualSendError& e) {
            EXPECT_EQ(e.sentence(), "SMTP delivery failed: 451 busy");
            EXPECT_EQ(e.retryable(), retryable);
        }
    }
}

// An exception from the transport reaches the user as an ordinary refusal with the exception's
// text at its end, and no usage is counted.
TEST_F(IndividualSendTest, ATransportThatStopsAbnormallyIsAFailure) {
    transport_->throw_next = true;
    EXPECT_EQ(refusal({}), "The individual email stopped unexpectedly: boom");
    EXPECT_EQ(count("smtp_usage_events"), 0);
}

TEST_F(IndividualSendTest, ALocalRecordThatFailsIsAWarningAndTheOtherRecordStays) {
    // With attachments in the request, a send also inserts attachment rows and then updates the
    // email row with their details, so all four triggers below have a statement to refuse.
    const json two_files = {{"attachments",
                             {{{"filename", "a"}, {"contentType", "text/plain"}, {"base64Data", "aGk="}},
                              {{"filename", "b"}, {"contentType", "text/plain"}, {"base64Data", "aGk="}}}}};
    struct Case {
        const char* trigger;
        std::string warning;
        std::int64_t usage_events;
        std::int64_t copies;
    };
    // Usage and the sent copy are recorded independently: a failure of one leaves the other in
    // place. The copy itself is all or nothing, so a refused attachment insert or a refused update
    // also removes the email row, which gives 0 copies with 1 usage event.
    const Case cases[] = {
        {"BEFORE INSERT ON incoming_emails", "The email was sent, but its Sent Mail copy could not be saved: refused",
         1, 0},
        {"BEFORE INSERT ON smtp_usage_events", "The email was sent, but its usage could not be recorded: refused", 0,
         1},
        {"BEFORE INSERT ON incoming_attachments",
         "The email was sent, but an attachment copy could not be saved: refused", 1, 0},
        {"BEFORE UPDATE ON incoming_emails",
         "The email was sent, but its attachment details could not be linked: refused", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // Clears what the previous case left behind, so the counts below belong to this case
        // alone.
        sql("DELETE FROM smtp_usage_events; DELETE FROM incoming_emails;");
        sql(std::string("CREATE TRIGGER refuse ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        EXPECT_EQ(send(two_files), kOk + " " + c.warning);
        EXPECT_EQ(count("smtp_usage_events"), c.usage_events);
        EXPECT_EQ(count("incoming_emails"), c.copies);
        // When the copy survives, its two attachments rightly remain, so the check for leftovers
        // applies only to a lost copy.
        if (c.copies == 0) {
            EXPECT_EQ(count("incoming_attachments"), 0);
        }
        // Frees the name for the next case and keeps this refusal from affecting it.
        sql("DROP TRIGGER refuse");
    }
    sql("CREATE TRIGGER a BEFORE INSERT ON incoming_emails BEGIN SELECT RAISE(ABORT, 'no copy'); END;"
        "CREATE TRIGGER b BEFORE INSERT ON smtp_usage_events BEGIN SELECT RAISE(ABORT, 'no count'); END;");
    // Both warnings follow the success text, the one about usage first. The answer is still a
    // success because the message has already gone out.
    EXPECT_EQ(send(), kOk + " The email was sent, but its usage could not be recorded: no count The email was sent, "
                            "but its Sent Mail copy could not be saved: no copy");
}

// The clock stands still, so both sends begin at the same uid and count downwards until one is
// free: 456 and 457 at the end are taken, the first send gets 458 and the second 459. The INBOX
// row with 458 does not stand in the way, since a uid only has to be free within its account and
// mailbox.
TEST_F(IndividualSendTest, SendsWithinOneMicrosecondKeepEverySentCopy) {
    // An older copy already holds the uid the clock gives, and the next one below it.
    sql("INSERT INTO incoming_emails (smtp_account_id, mailbox, uid, received_at) VALUES "
        "(1, 'QUILLSTONE_SENT', -1772360430123456, 'x'), (1, 'QUILLSTONE_SENT', -1772360430123457, 'x'), "
        "(1, 'INBOX', -1772360430123458, 'x')");
    send();
    send();
    const json copies = sent_copies();
    // Three seeded rows come first in id order, so the two sends are at index 3 and 4.
    ASSERT_EQ(copies.size(), 5u);
    EXPECT_EQ(copies[3]["uid"], -1772360430123458);
    EXPECT_EQ(copies[4]["uid"], -1772360430123459);
    // The message id does not depend on the clock alone, so two sends at the same instant still
    // differ.
    EXPECT_NE(copies[3]["message_id"], copies[4]["message_id"]);
    EXPECT_EQ(count("smtp_usage_events"), 2);
}

// The domain is what follows the last @, trimmed and in lower case: "a@b@  Mail.Example.COM  "
// gives mail.example.com. Without an @, or with only blanks after it, the local name is used, so a
// message id always has a domain part.
TEST(MessageDomain, IsTheSendersDomainOrTheLocalOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"ann@Example.ORG", "example.org"},
        {"a@b@  Mail.Example.COM  ", "mail.example.com"},
        {"no-at-sign", "quillstone.local"},
        {"ann@   ", "quillstone.local"},
    };
    for (const auto& [from, domain] : cases)
        EXPECT_EQ(message_domain(from), domain) << from;
}

} // namespace
} // namespace quill::outbox
