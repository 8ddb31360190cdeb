/*
 * Exercises send_vantrell_messages against a database, PDF files on disk and a transport that
 * records mail instead of sending it. Tests take a valid message from the fixture, change what
 * they are about, pass it through the fixture's send and then compare the response, the recorded
 * mail and the rows in integration_deliveries. Two kinds of failure are kept apart: a thrown
 * UserError refuses the whole batch and leaves no row, while a bad message inside an accepted
 * batch becomes an entry in the response's failures. The database, the files and transport_ carry
 * over from one send to the next within a test, so several counts cover all sends made so far.
 */
#include "bridge/vantrell_send.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "bridge/vantrell_documents.h"
#include "commands/errors.h"
#include "recording_transport.h"
#include "storage/row.h"
#include "vantrell_fixture.h"

namespace quill::bridge {
namespace {

using records::IntegrationAttachment;
using records::IntegrationMessage;
using records::IntegrationRequest;
using records::IntegrationResponse;

// The sentences say MB, but the limits are binary: 20 * 1048576 = 20,971,520 bytes passes and one
// byte more is refused.
constexpr std::size_t kMiB = 1048576;

class VantrellSend : public VantrellTest {
  protected:
    // The blanks around the address and subject are deliberate: the mail must go out trimmed while
    // the row keeps the recipient as given. The PDF is named after the source id, so messages with
    // different ids do not share a file.
    IntegrationMessage message(const std::string& source_id = "INV-1") {
        return IntegrationMessage{
            "invoice",
            source_id,
            "No. 1",
            " client@example.test ",
            "  Your invoice  ",
            "Text body",
            "<p>HTML body</p>",
            {IntegrationAttachment{write_pdf(source_id + ".pdf").string(), "Invoice-1.pdf", "application/pdf"}}};
    }
    // Read again for each send, so a limit changed through sql() between two sends takes effect.
    // With no account to choose, value() throws and the test fails.
    records::SmtpAccount account() {
        auto db = storage::open_database(database_);
        return read_chosen_integration_account(db, std::nullopt).value();
    }
    // A null transport means the fixture's own. The request id is the same on each call, so tests
    // that send several times also rely on a repeated id being accepted.
    IntegrationResponse send(std::vector<IntegrationMessage> messages, mail::Transport* through = nullptr) {
        IntegrationRequest request{2, "req-1", records::IntegrationAction::send, std::nullopt, std::move(messages)};
        return send_vantrell_messages(database_, account(), request, {{1, "Billing", "Billing@example.test"}},
                                      through ? *through : transport_);
    }
    // Sends the message as a batch of one, so the first failure can only be its own. A refusal of
    // the whole batch is not caught here and fails the test as an exception.
    std::string failure_of(const IntegrationMessage& m) {
        const IntegrationResponse r = send({m});
        return r.failures.empty() ? "<sent>" : r.failures[0].message;
    }
    // Catches only UserError, the refusal of a whole batch. A response that merely lists failed
    // messages still gives "<no refusal>".
    std::string refusal_of(std::vector<IntegrationMessage> messages) {
        try {
            send(std::move(messages));
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        return "<no refusal>";
    }

    // Keeps the mail of every send in the test, so sent() must be read as a running total.
    testing::RecordingTransport transport_;
};

// Each case spoils one property of a valid message, so the sentence returned shows which check
// refused it. The table is only built here; the changes, and the files some of them write, happen
// in the loop below.
TEST_F(VantrellSend, EachMessageCheckHasItsSentence) {
    using Change = std::function<void(IntegrationMessage&)>;
    // A well-formed PDF in a sibling folder, so its location is the only ground for refusing it.
    const std::string outside =
        write_pdf("outside.pdf", 64, "%PDF-", folder_ / "vantrell-quillstone-neighbour").string();
    // The link's own path lies inside the approved folder and only its target is outside, so
    // comparing path text alone would let it through.
    std::filesystem::create_symlink(folder_ / "vantrell-quillstone-neighbour" / "outside.pdf", approved_ / "link.pdf");
    struct Case {
        const char* name;
        Change change;
        std::string sentence;
    };
    const std::string kind = "Quillstone only accepts invoice, quote, or payment "
                             "receipt requests from Vantrell.";
    const std::string identity = "The source document identity is invalid.";
    const std::string address = "The contact email address is invalid.";
    const std::string subject = "The email subject must contain 1 to 200 characters.";
    const std::string large = "The email message is too large.";
    const std::string pdf_only = "Only generated PDF attachments are accepted from Vantrell.";
    const std::string name = "The PDF attachment filename is invalid.";
    const std::string not_pdf = "A generated attachment is not a valid PDF file.";
    const std::string outside_folder = "A generated PDF attachment is outside the approved temporary folder.";
    auto file = [](const std::string& f) { return [f](IntegrationMessage& m) { m.attachments[0].file_name = f; }; };
    const std::vector<Case> cases = {
        {"kind with a capital", [](auto& m) { m.source_kind = "Invoice"; }, kind},
        {"kind after a blank", [](auto& m) { m.source_kind = " quote"; }, kind},
        {"blank source id", [](auto& m) { m.source_id = " \u3000 "; }, identity},
        {"81-byte source id", [](auto& m) { m.source_id = std::string(81, 'a'); }, identity},
        {"27 three-byte characters",
         [](auto& m) {
             // 27 characters of three bytes each make 81 bytes. The limit of 80 is on bytes; a
             // count of characters would accept this id.
             m.source_id.clear();
             for (int i = 0; i < 27; ++i)
                 m.source_id += "\u4e2d";
         },
         identity},
        {"bad address", [](auto& m) { m.to_email = "not an address"; }, address},
        {"address with a control",
         [](auto& m) {
             // The literal is split because a hex escape takes in every hex digit that follows:
             // "\x01b" would be the single character 0x1B, and the letter b would be lost.
             m.to_email = "a\x01"
                          "b@example.test";
         },
         address},
        {"display form", [](auto& m) { m.to_email = "Client <client@example.test>"; }, address},
        {"blank subject", [](auto& m) { m.subject = "   "; }, subject},
        {"201 characters", [](auto& m) { m.subject = std::string(201, 's'); }, subject},
        {"line break inside", [](auto& m) { m.subject = "Your\r\nBcc: x@example.test"; }, subject},
        {"delete character", [](auto& m) { m.subject = "a\x7f"; }, subject},
        {"20,001 text characters", [](auto& m) { m.text_body = std::string(20'001, 't'), m.html_body = ""; }, large},
        {"100,001 HTML characters", [](auto& m) { m.html_body = std::string(100'001, 'h'); }, large},
        {"both bodies blank", [](auto& m) { m.text_body = " ", m.html_body = "\n"; },
         "The email message cannot be empty."},
        {"no attachment", [](auto& m) { m.attachments.clear(); },
         "The email must include the generated PDF attachment."},
        {"PDF in capitals", [](auto& m) { m.attachments[0].content_type = "application/PDF"; }, pdf_only},
        {"type with a parameter", [](auto& m) { m.attachments[0].content_type = "application/pdf; a=b"; }, pdf_only},
        {"missing file", [this](auto& m) { m.attachments[0].path = (approved_ / "none.pdf").string(); },
         "A generated PDF attachment could not be opened."},
        {"neighbour folder", [&](auto& m) { m.attachments[0].path = outside; }, outside_folder},
        {"link leading outside", [this](auto& m) { m.attachments[0].path = (approved_ / "link.pdf").string(); },
         outside_folder},
        {"replaced by a link after the request was written",
         [&](auto& m) {
             // The path names a good file when it is put in the message, and only what it leads to
             // changes before the send. The check therefore has to follow the path at the time of
             // sending.
             m.attachments[0].path = write_pdf("swap.pdf").string();
             std::filesystem::remove(m.attachments[0].path);
             std::filesystem::create_symlink(outside, m.attachments[0].path);
         },
         outside_folder},
        {"the approved folder itself", [this](auto& m) { m.attachments[0].path = approved_.string() + "/sub/.."; },
         outside_folder},
        {"a folder inside", [this](auto& m) { m.attachments[0].path = (approved_ / "sub").string(); },
         "A generated PDF attachment could not be read."},
        {"20 MiB and one byte", [this](auto& m) { m.attachments[0].path = write_pdf("big.pdf", 20 * kMiB + 1); },
         "A generated PDF attachment exceeds the 20 MB limit."},
        {"%PDF without the hyphen", [this](auto& m) { m.attachments[0].path = write_pdf("h.pdf", 64, "%PDF1"); },
         not_pdf},
        {"four bytes", [this](auto& m) { m.attachments[0].path = write_pdf("s.pdf", 4, "%PDF"); }, not_pdf},
        {"further suffix", file("invoice.pdf.txt"), name},
        {"empty name", file(""), name},
        {"only a drive", file("C:\\"), name},
        {"ends in ..", file("folder/.."), name},
        {"control in the name", file("in\x01voice.pdf"), name},
        {"pdf only in the folder", file("x.pdf/invoice"), name},
    };
    // Two cases use this folder. It must exist before the loop, or "sub/.." and "sub" would name
    // nothing on disk and fail as files that could not be opened.
    std::filesystem::create_directory(approved_ / "sub");
    for (const Case& c : cases) {
        IntegrationMessage m = message();
        // Starts from a fresh message each time, so no case inherits the change of the one before.
        c.change(m);
        EXPECT_EQ(failure_of(m), c.sentence) << c.name;
    }
    // One check after the loop is enough, since the transport would still hold mail from any
    // earlier case.
    EXPECT_TRUE(transport_.sent().empty());
    // Each refused message leaves exactly one failed row with no sending time, so the rows match
    // the number of cases.
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries WHERE "
                    "status='failed' AND sent_at IS NULL"),
              static_cast<std::int64_t>(cases.size()));
    // The row holds the kind exactly as received, leading blank included, even though that kind
    // was refused.
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries WHERE "
                    "source_kind=' quote'"),
              1);
}

// The accepted side of the limits above, such as 80 bytes against 81 and 200 characters against
// 201. Moving a limit by one breaks one of the two tests.
TEST_F(VantrellSend, EdgesThatPass) {
    using Change = std::function<void(IntegrationMessage&)>;
    const std::vector<std::pair<const char*, Change>> cases = {
        {"80-byte source id", [](auto& m) { m.source_id = std::string(80, 'a'); }},
        {"one letter between blanks", [](auto& m) { m.subject = " a "; }},
        {"200 characters", [](auto& m) { m.subject = std::string(200, 's'); }},
        {"200 three-byte characters",
         [](auto& m) {
             // 200 characters here are 600 bytes. The subject limit counts characters, unlike the
             // source id limit, which counts bytes.
             m.subject.clear();
             for (int i = 0; i < 200; ++i)
                 m.subject += "\u4e2d";
         }},
        {"20,000 text characters", [](auto& m) { m.text_body = std::string(20'000, 't'), m.html_body = ""; }},
        {"HTML only", [](auto& m) { m.text_body = ""; }},
        {"empty display number", [](auto& m) { m.display_number = ""; }},
        {"name only the suffix", [](auto& m) { m.attachments[0].file_name = ".pdf"; }},
        {"exactly 20 MiB", [this](auto& m) { m.attachments[0].path = write_pdf("twenty.pdf", 20 * kMiB); }},
        {"a link inside to a file inside",
         [this](auto& m) {
             // Links are not refused as such, only for where they lead. The link has to be made
             // first, while the attachment's path still names the real file; the next line
             // overwrites it.
             std::filesystem::create_symlink(m.attachments[0].path, approved_ / "inner-link.pdf");
             m.attachments[0].path = (approved_ / "inner-link.pdf").string();
         }},
        {"a file in a subfolder", [this](auto& m) { m.attachments[0].path = write_pdf("deep/er/doc.pdf"); }},
    };
    for (const auto& [name, change] : cases) {
        IntegrationMessage m = message();
        change(m);
        EXPECT_EQ(failure_of(m), "<sent>") << name;
    }
}

TEST_F(VantrellSend, TheMessageGoesOutAsGivenToTheRecipientOnly) {
    IntegrationMessage m = message();
    // Both kinds of separator are cut, leaving "RECEIPT.PDF". The suffix may be in capitals,
    // whereas the content type may not.
    m.attachments.push_back({write_pdf("second.pdf").string(), "C:\\Docs\\Sub/RECEIPT.PDF", "application/pdf"});
    m.text_body = "Dear {{first_name}}";
    const IntegrationResponse r = send({m});
    ASSERT_EQ(transport_.sent().size(), 1u);
    // A copy held in a local keeps the reference below valid for the rest of the test.
    const auto all = transport_.sent();
    const auto& sent = all[0];
    EXPECT_EQ(sent.email.to_email, "client@example.test");
    EXPECT_FALSE(sent.email.recipient_name);
    EXPECT_TRUE(sent.email.cc_emails.empty() && sent.email.bcc_emails.empty());
    EXPECT_EQ(sent.email.subject, "Your invoice");
    EXPECT_EQ(sent.email.text_body, "Dear {{first_name}}") << "no placeholder replaced, no footer added";
    EXPECT_EQ(sent.email.html_body, "<p>HTML body</p>");
    ASSERT_EQ(sent.email.attachments.size(), 2u);
    EXPECT_EQ(sent.email.attachments[0].filename, "Invoice-1.pdf");
    EXPECT_EQ(sent.email.attachments[1].filename, "RECEIPT.PDF");
    EXPECT_EQ(sent.email.attachments[1].content_type, "application/pdf");
    EXPECT_EQ(sent.email.attachments[1].data.substr(0, 5), "%PDF-");
    EXPECT_EQ(sent.server.password, "pass");
    EXPECT_EQ(sent.server.from_email, "Billing@example.test");

    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.ready);
    EXPECT_EQ(r.request_id, "req-1");
    EXPECT_EQ(r.selected_smtp_account_id, 1);
    EXPECT_EQ(r.smtp_account_name, "Billing");
    EXPECT_EQ(r.smtp_accounts.size(), 1u);
    EXPECT_EQ(r.message, "1 email message(s) sent through Quillstone.");
    // The recipient is stored with its blanks, although the mail itself went to the trimmed
    // address.
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries WHERE "
                    "source_app='vantrell' AND status='successful' "
                    "AND recipient=' client@example.test ' AND "
                    "display_number='No. 1' AND sent_at IS NOT NULL"),
              1);
    // The delivery row alone counts towards the daily limit. A usage event for the same mail could
    // spend the allowance twice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM smtp_usage_events"), 0);
}

TEST_F(VantrellSend, ProviderTextsAreCutInTheRowOnly) {
    // Message A gets the long answer and B the long failure, so one batch covers both outcomes.
    transport_.answer_next(mail::SendResult{std::string(1500, 'o'), std::nullopt});
    transport_.fail_next("SMTP delivery failed: " + std::string(1500, 'f'));
    const IntegrationResponse r = send({message("A"), message("B")});
    // The prefix has 22 characters, and 22 + 1500 = 1522: the response carries the failure uncut,
    // while the stored provider answer stops at 1000.
    EXPECT_EQ(r.failures.at(0).message.size(), 1522u);
    EXPECT_EQ(count("SELECT MAX(length(provider_response)) FROM integration_deliveries"), 1000);
    EXPECT_EQ(r.message, "1 message(s) sent and 1 failed.");
}

TEST_F(VantrellSend, MessageCountAndAttachmentTotals) {
    // An empty batch and one of 101 are refused before anything is recorded, which the row count
    // below confirms.
    EXPECT_EQ(refusal_of({}), "An integration send must contain between 1 and 100 messages.");
    EXPECT_EQ(refusal_of(std::vector<IntegrationMessage>(101, message())),
              "An integration send must contain between 1 and 100 messages.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries"), 0);
    // 100 is the largest batch allowed. The messages are identical, so a repeated source id is no
    // reason to refuse one.
    EXPECT_EQ(send(std::vector<IntegrationMessage>(100, message())).sent_count.value, 100u);

    // Each file stays under the 20 MB limit for one attachment, but together they make 26 MiB, so
    // only the 25 MB total can refuse them.
    const std::string a = write_pdf("a13.pdf", 13 * kMiB).string();
    const std::string b = write_pdf("b13.pdf", 13 * kMiB).string();
    IntegrationMessage both = message();
    both.attachments = {{a, "a.pdf", "application/pdf"}, {b, "b.pdf", "application/pdf"}};
    EXPECT_EQ(failure_of(both), "The email attachments exceed the 25 MB total limit.");
    // The same two files split over two messages pass, because the total is taken per message and
    // not per batch.
    IntegrationMessage first = message(), second = message();
    first.attachments = {{a, "a.pdf", "application/pdf"}};
    second.attachments = {{b, "b.pdf", "application/pdf"}};
    EXPECT_EQ(send({first, second}).sent_count.value, 2u);
}

TEST_F(VantrellSend, NoPasswordRefusesTheWholeSend) {
    // The password is needed by every message, so its absence refuses the batch as a whole and no
    // failed rows are written.
    secrets::delete_smtp_password(1);
    EXPECT_EQ(refusal_of({message()}), "The SMTP password has not been configured.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries"), 0);
}

TEST_F(VantrellSend, TheDailyLimitCountsWhatThisBatchSent) {
    sql("UPDATE smtp_accounts SET default_limit=5");
    // Four uses plus message A reach the limit of 5, so B and C are refused. The count has to grow
    // during the batch; reading it once at the start would let all three through.
    for (int i = 0; i < 4; ++i)
        sql("INSERT INTO smtp_usage_events (smtp_account_id, usage_type, "
            "recipient) VALUES (1, 'test', 'x@e.test')");
    const IntegrationResponse r = send({message("A"), message("B"), message("C")});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.sent_count.value, 1u);
    EXPECT_EQ(r.failed_count.value, 2u);
    EXPECT_EQ(r.failures[1].message, "The active SMTP account has reached its daily limit of 5 messages.");
    EXPECT_EQ(r.message, "1 message(s) sent and 2 failed.");

    // Five places are used and the limit is now 6, leaving one. D is refused for its kind, so E
    // must still get that last place; the earlier failures of B and C do not count either.
    sql("UPDATE smtp_accounts SET default_limit=6");
    IntegrationMessage invalid = message("D");
    invalid.source_kind = "order";
    const IntegrationResponse after = send({invalid, message("E")});
    EXPECT_EQ(after.sent_count.value, 1u) << "a refused message leaves the allowance to the next";
}

// Holds every send for a moment, so two batches would both pass the limit test
// before either recorded.
class SlowTransport : public testing::RecordingTransport {
  public:
    mail::SendResult send(const mail::SmtpServer& server, const mail::OutgoingEmail& email) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return RecordingTransport::send(server, email);
    }
};

TEST_F(VantrellSend, TwoRequestsAtOnceDoNotSpendTheSameAllowance) {
    sql("UPDATE smtp_accounts SET default_limit=1");
    SlowTransport slow;
    // std::launch::async forces a thread of its own. A deferred call would run only inside get(),
    // the two batches would never overlap and the test would prove nothing.
    auto one = std::async(std::launch::async, [&] { return send({message("A")}, &slow); });
    auto two = std::async(std::launch::async, [&] { return send({message("B")}, &slow); });
    // Which batch wins is left open, so only the sum is checked. Testing the limit and recording
    // the send must act as one step towards the other batch, or both would find the single place
    // free.
    const auto sent = one.get().sent_count.value + two.get().sent_count.value;
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(slow.sent().size(), 1u);
}

TEST_F(VantrellSend, MailThatLeftIsNeverReportedAsNotSent) {
    // Lets the first row in and aborts every later insert. A is sent and recorded, B is sent but
    // its row fails, and C is never tried.
    sql("CREATE TRIGGER second_fails BEFORE INSERT ON integration_deliveries "
        "WHEN (SELECT COUNT(*) FROM integration_deliveries) >= 1 BEGIN SELECT "
        "RAISE(ABORT, 'disk full'); END");
    const IntegrationResponse r = send({message("A"), message("B"), message("C")});
    EXPECT_EQ(transport_.sent().size(), 2u) << "nothing more is sent once a send went unrecorded";
    EXPECT_FALSE(r.ok);
    // B counts as sent although it has no row, because its mail has already left; reporting it as
    // failed would invite a second copy. Only C is listed as failed, with the recording error as
    // its reason.
    EXPECT_EQ(r.sent_count.value, 2u);
    EXPECT_EQ(r.failed_count.value, 1u);
    EXPECT_EQ(r.failures[0].source_id, "C");
    EXPECT_EQ(r.failures[0].message, "Unable to record the Vantrell email delivery: disk full");
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_deliveries"), 1);
}

TEST_F(VantrellSend, ChosenAccountIsTheNamedOneElseTheLatestTested) {
    add_account(2, "Second", 500);
    add_account(3, "Third", 500);
    // Makes all accounts equal first, so that only the updates below decide the choice.
    sql("UPDATE smtp_accounts SET created_at='2026-01-01 00:00:00', "
        "last_tested_at=NULL");
    // Accounts 2 and 3 tie for the latest test. Taking verification away from 3 then leaves 2 as
    // the only right answer.
    sql("UPDATE smtp_accounts SET last_tested_at='2026-02-01 00:00:00' WHERE id "
        "IN (2, 3)");
    sql("UPDATE smtp_accounts SET is_verified=0 WHERE id=3");
    // One Vantrell delivery today must show in both the account's total and its Vantrell count,
    // but not in the campaign count.
    sql("INSERT INTO integration_deliveries (source_app, source_kind, source_id, "
        "display_number, smtp_account_id, "
        "recipient, status, sent_at) VALUES ('vantrell', 'invoice', 'x', '', 2, "
        "'r', 'successful', "
        "CURRENT_TIMESTAMP)");
    auto db = storage::open_database(database_);
    const auto chosen = read_chosen_integration_account(db, std::nullopt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, 2);
    EXPECT_EQ(chosen->sent_today, 1);
    EXPECT_EQ(chosen->vantrell_sent_today, 1);
    EXPECT_EQ(chosen->campaign_sent_today, 0);
    EXPECT_EQ(chosen->host, "127.0.0.1");
    // Naming an account does not get round the verification rule: the result is empty, with no
    // fallback to another account.
    EXPECT_FALSE(read_chosen_integration_account(db, 3)) << "not verified";
    // Account 1 has no test time and would lose to 2, so getting it back shows that a named id
    // goes before the latest test.
    EXPECT_EQ(read_chosen_integration_account(db, 1)->id, 1);
    sql("UPDATE smtp_accounts SET last_tested_at=NULL");
    EXPECT_EQ(read_chosen_integration_account(db, std::nullopt)->id, 1) << "equal times: the lowest id";
}

} // namespace
} // namespace quill::bridge
