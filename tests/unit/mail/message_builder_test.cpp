/*
 * Checks how an email becomes message text with its envelope, and which input stops it before
 * anything is sent. Most tests build a message from a valid account and email with a few fields
 * changed, then read the headers back out of the text. Those for send_email() give it input that
 * is refused before a connection is made. The verification mail is checked for its wording and
 * sent through a recording transport, which keeps what it was given.
 */
#include "mail/mailer.h"
#include "mail/message_builder.h"
#include "mail/verification.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "recording_transport.h"

using namespace quill::mail;

namespace {

// Valid as it stands, so a test that changes one field knows what caused a refusal. The password
// is left out; failure_of() fills it in.
SmtpServer account() {
    SmtpServer a;
    a.host = "127.0.0.1";
    a.port = 9; // a send that got as far as connecting would fail with a connection error instead
    a.security = "ssl";
    a.from_email = "sender@example.org";
    a.from_name = "Sender";
    return a;
}

// The least a message needs. Copies, HTML, attachments and message id stay at their defaults until
// a test sets them.
OutgoingEmail email() {
    OutgoingEmail e;
    e.to_email = "to@example.com";
    e.subject = "Hello";
    e.text_body = "Body";
    return e;
}

// A refusal is reported as a test failure and gives an empty message, so the caller's own checks
// go on and fail instead of the variant access throwing.
BuiltMessage build(const SmtpServer& a, const OutgoingEmail& e) {
    auto r = build_message(a, e);
    if (auto* f = std::get_if<SendFailure>(&r)) {
        ADD_FAILURE() << f->message;
        return {};
    }
    return std::get<BuiltMessage>(r);
}

// The header block, one entry per header (folded lines joined).
std::vector<std::string> header_names(const std::string& data) {
    std::vector<std::string> names;
    // The header block ends at the first empty line, so body lines and the headers of inner parts
    // are not taken for headers of the message.
    std::istringstream in(data.substr(0, data.find("\r\n\r\n")));
    std::string line;
    while (std::getline(in, line)) {
        // A line that begins with a blank continues the header above it. Cutting at the colon also
        // drops the CR that getline leaves at the end.
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') names.push_back(line.substr(0, line.find(':')));
    }
    return names;
}

// The header as it stands in the message, folded lines kept with their CRLF.
std::string header(const std::string& data, const std::string& name) {
    // The CRLF put in front lets the first header be found by the same search as the others. The +
    // 2 keeps the CRLF that ends the last header, so every header has an end to find.
    const std::string head = "\r\n" + data.substr(0, data.find("\r\n\r\n") + 2);
    auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += 2;
    auto end = head.find("\r\n", at);
    // end + 2 is the first character of the next line; a blank there means the header is folded
    // and goes on. The size check stops this at the last header.
    while (end + 2 < head.size() && (head[end + 2] == ' ' || head[end + 2] == '\t'))
        end = head.find("\r\n", end + 2);
    return head.substr(at, end - at);
}

// Takes the account by value because it sets a password on it. Each refusal must be marked as not
// retryable, as the same input would be refused again. An empty result means that there was no
// failure.
std::string failure_of(SmtpServer a, const OutgoingEmail& e) {
    a.password = "secret";
    auto r = send_email(a, e);
    EXPECT_FALSE(r.ok());
    if (!r.failure) return "";
    EXPECT_FALSE(r.failure->retryable);
    return r.failure->message;
}

} // namespace

TEST(BuildMessage, HeadersInOrderAndTheMultipartTree) {
    auto a = account();
    a.reply_to_email = "reply@example.org";
    auto e = email();
    e.cc_emails = {"cc1@example.com", "cc2@example.com"};
    e.bcc_emails = {"hidden@example.com"};
    e.message_id = "abc@example.org";
    auto m = build(a, e);
    // One comparison covers presence and order, and shows that no Bcc header is written.
    EXPECT_EQ(header_names(m.data), (std::vector<std::string>{"From", "To", "Subject", "Message-Id", "Cc", "Reply-To",
                                                              "MIME-Version", "Date", "Content-Type"}));
    EXPECT_NE(m.data.find("Message-Id: <abc@example.org>\r\n"), std::string::npos);
    EXPECT_NE(m.data.find("Content-Type: multipart/mixed"), std::string::npos);
    EXPECT_NE(m.data.find("Content-Type: multipart/alternative"), std::string::npos);
    EXPECT_NE(m.data.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    // The hidden address must be missing from the text yet stand among the recipients below, so
    // the copy is delivered without the others seeing it.
    EXPECT_EQ(m.data.find("hidden@example.com"), std::string::npos);
    EXPECT_EQ(m.envelope_from, "sender@example.org");
    EXPECT_EQ(m.recipients,
              (std::vector<std::string>{"to@example.com", "cc1@example.com", "cc2@example.com", "hidden@example.com"}));
    // Every line of the message ends in CRLF.
    for (std::size_t i = m.data.find('\n'); i != std::string::npos; i = m.data.find('\n', i + 1))
        ASSERT_EQ(m.data[i - 1], '\r') << "bare LF at " << i;
}

// Text made of white space alone counts as absent, for the HTML body as for the reply address. The
// second build differs in its HTML alone, which shows that the part does appear once there is
// content.
TEST(BuildMessage, HtmlPartOnlyWhenItHasContentAndNoReplyToForBlank) {
    auto a = account();
    a.reply_to_email = "   ";
    auto e = email();
    e.html_body = " \r\n\t";
    auto plain = build(a, e);
    EXPECT_EQ(plain.data.find("text/html"), std::string::npos);
    EXPECT_EQ(plain.data.find("Reply-To"), std::string::npos);
    e.html_body = "<p>x</p>";
    EXPECT_NE(build(a, e).data.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
}

TEST(BuildMessage, ControlCharactersNeverStartAHeader) {
    auto a = account();
    a.from_name = "Evil\r\nBcc: a@b";
    auto e = email();
    e.recipient_name = "X\r\nBcc: a@b";
    e.subject = "Hi\r\nBcc: a@b\r\n\r\nbody";
    e.attachments = {{"x\r\nBcc: a@b.txt", "text/plain", "data"}};
    auto m = build(a, e);
    for (const auto& name : header_names(m.data))
        EXPECT_NE(name, "Bcc");
    // Searches the whole text, because header_names() stops at the first empty line. The
    // attachment's name stands in the header of an inner part further down, and an unfiltered
    // subject would have ended the block early.
    EXPECT_EQ(m.data.find("\nBcc"), std::string::npos);
}

// A phrase would lose a name's outer spaces, so such a name is quoted (or, beyond ASCII, carried inside encoded
// words); every other name is written as before.
TEST(BuildMessage, DisplayNamesKeepTheirSpaces) {
    // from is the whole expected From header; the expected To header is derived from it in the
    // loop.
    struct Case {
        const char* name;
        const char* from;
    };
    // A single inner space needs no quotes, two in a row do. A tab becomes a space and then counts
    // as an outer one, quotes and backslashes are escaped, and a name of blanks leaves the bare
    // address. The charset is expected in capitals for an encoded name without outer spaces and in
    // small letters for one with them.
    const Case cases[] = {
        {"Sender", "From: Sender <sender@example.org>"},
        {"Jo Doe", "From: Jo Doe <sender@example.org>"},
        {"Jo  Doe", "From: \"Jo  Doe\" <sender@example.org>"},
        {"Zo\xc3\xab  \xc3\x84", "From: =?UTF-8?b?Wm/DqyAgw4Q=?= <sender@example.org>"},
        {"  Sender", "From: \"  Sender\" <sender@example.org>"},
        {"Sender ", "From: \"Sender \" <sender@example.org>"},
        {" \"Boss\" \\ me ", "From: \" \\\"Boss\\\" \\\\ me \" <sender@example.org>"},
        {"\tTab", "From: \" Tab\" <sender@example.org>"},
        {"  Zo\xc3\xab", "From: =?utf-8?b?ICBab8Or?= <sender@example.org>"},
        {"   ", "From: sender@example.org"},
    };
    for (const auto& c : cases) {
        auto a = account();
        a.from_name = c.name;
        auto e = email();
        e.recipient_name = c.name;
        const auto m = build(a, e);
        EXPECT_EQ(header(m.data, "From"), c.from) << c.name;
        std::string to = c.from;
        to.replace(0, 6, "To: ").replace(to.find("sender@example.org"), 18, "to@example.com");
        EXPECT_EQ(header(m.data, "To"), to) << c.name;
    }

    // A long name beyond ASCII goes as several folded encoded words, none longer than 75 characters.
    auto a = account();
    // The name has 1 + 40 + 6 + 40 + 1 = 88 bytes. An encoded word spends 12 of its 75 characters
    // on its frame, which leaves room for 60 of Base64, or 45 bytes, so two words are needed. A
    // cut after exactly 45 bytes would fall inside the second three-byte character.
    a.from_name = " " + std::string(40, 'x') + "\xe4\xbd\xa0\xe5\xa5\xbd" + std::string(40, 'y') + " ";
    const std::string from = header(build(a, email()).data, "From");
    const std::string prefix = "From: ", suffix = " <sender@example.org>";
    // Asserted rather than expected, since the cut that produces rest relies on both ends being in
    // place.
    ASSERT_EQ(from.rfind(prefix, 0), 0u) << from;
    ASSERT_EQ(from.substr(from.size() - suffix.size()), suffix) << from;
    std::vector<std::string> words;
    std::string rest = from.substr(prefix.size(), from.size() - prefix.size() - suffix.size());
    // Each turn takes the text up to a fold and erases it with the CRLF and the blank, 3
    // characters. What remains after the last fold is the final word, added below.
    for (std::size_t fold; (fold = rest.find("\r\n ")) != std::string::npos; rest.erase(0, fold + 3))
        words.push_back(rest.substr(0, fold));
    words.push_back(rest);
    EXPECT_EQ(words.size(), 2u) << from;
    for (const auto& word : words) {
        EXPECT_EQ(word.rfind("=?utf-8?b?", 0), 0u) << word;
        EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
        EXPECT_LE(word.size(), 75u) << word;
    }
}

TEST(BuildMessage, GeneratedMessageIdUsesTheFromDomain) {
    auto m = build(account(), email());
    auto at = m.data.find("Message-Id: <");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "Message-Id: <" and 36 that of the generated part. The 14 characters
    // after them reach to the CR, which shows that nothing follows the id on its line.
    EXPECT_EQ(m.data.substr(at + 13 + 36, 14), "@example.org>\r");
}

// Each block starts again from a valid email or account, so an earlier fault cannot answer for a
// later one. The copy address is not trimmed, which is why its sentence has two spaces before it.
TEST(SendEmail, FailsBeforeConnectingWithTheSentence) {
    auto a = account();
    auto e = email();
    e.cc_emails = {" cc@example.com"};
    EXPECT_EQ(failure_of(a, e), "Invalid email address  cc@example.com: Invalid email user");

    e = email();
    e.to_email = "nobody";
    EXPECT_EQ(failure_of(a, e), "Invalid email address nobody: Missing domain or user");

    e = email();
    e.bcc_emails = {"b@bad_domain"};
    EXPECT_EQ(failure_of(a, e), "Invalid email address b@bad_domain: Invalid email domain");

    e = email();
    auto bad_from = a;
    bad_from.from_email = "sender";
    EXPECT_EQ(failure_of(bad_from, e), "Invalid email address sender: Missing domain or user");

    // The mode is compared in its exact case: "ssl" from account() passes, "SSL" does not.
    auto upper = a;
    upper.security = "SSL";
    EXPECT_EQ(failure_of(upper, e), "Unsupported SMTP security mode: SSL");

    // Two of the three attachments have a bad type; the sentence names the first of them.
    e.attachments = {{"ok.pdf", "application/pdf", "x"}, {"a.pdf", "pdf", "x"}, {"b.pdf", "bad/", "x"}};
    EXPECT_EQ(failure_of(a, e), "Attachment a.pdf has an invalid content type: missing \"/\" between type and subtype");

    e = email();
    e.message_id = "not an id";
    EXPECT_EQ(failure_of(a, e), "Unable to build the email: invalid Message-ID not an id");
}

// An accepted type gives no error text. Blanks around the slash and a closing semicolon are
// allowed, while a parameter needs a name, an equals sign and a value, and a quoted value must be
// closed.
TEST(ContentTypeError, AcceptsParametersRefusesGarbage) {
    for (const char* ok : {"application/pdf", "text/plain; charset=utf-8", "a/b; x=\"q;u\\\"o\"; y=1;", " a / b "})
        EXPECT_FALSE(content_type_error(ok)) << ok;
    for (const char* bad : {"", "pdf", "/pdf", "a/", "a/b c", "a/b; x", "a/b; x=", "a/b; x=\"open", "a/b;=1"})
        EXPECT_TRUE(content_type_error(bad)) << bad;
}

// The code is handled as text, so the leading zeros of "007123" survive in both bodies. No message
// id is set, which leaves it to the builder to generate one.
TEST(VerificationEmail, CarriesTheCodeUnchanged) {
    auto e = make_verification_email("r@example.com", "007123");
    EXPECT_EQ(e.to_email, "r@example.com");
    EXPECT_FALSE(e.recipient_name);
    EXPECT_FALSE(e.message_id);
    EXPECT_EQ(e.subject, "Your Quillstone SMTP verification code");
    EXPECT_EQ(e.text_body, "Your Quillstone SMTP verification code is 007123. It expires in 10 minutes.");
    EXPECT_EQ(e.html_body,
              "<div style=\"font-family:Arial,sans-serif;color:#20163d\"><h2 style=\"color:#563a9c\">Verify this "
              "sending account</h2><p>Your Quillstone verification code is:</p><p style=\"font-size:28px;"
              "font-weight:700;letter-spacing:6px;color:#8b5dff\">007123</p><p>This code expires in 10 minutes.</p>"
              "</div>");
}

TEST(VerificationEmail, GoesThroughTheGivenTransport) {
    quill::testing::RecordingTransport transport;
    auto server = account();
    server.password = "pw";
    auto outcome = send_smtp_verification_code(transport, server, "r@example.com", "4242");
    EXPECT_TRUE(outcome.sent);
    EXPECT_EQ(outcome.text, "Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }");
    // Applies to the next send alone. That send is recorded too, so two messages are expected
    // below.
    transport.fail_next("SMTP delivery failed: permanent error (550): no", false);
    outcome = send_smtp_verification_code(transport, server, "r@example.com", kSmtpTestCode);
    EXPECT_FALSE(outcome.sent);
    EXPECT_EQ(outcome.text, "SMTP delivery failed: permanent error (550): no");

    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].server.host, "127.0.0.1");
    EXPECT_EQ(sent[0].server.password, "pw");
    EXPECT_EQ(sent[0].email.to_email, "r@example.com");
    EXPECT_EQ(sent[0].email.text_body, make_verification_email("r@example.com", "4242").text_body);
    // Shows that kSmtpTestCode goes through the same wording as a real code, in its place in the
    // text.
    EXPECT_EQ(sent[1].email.text_body, make_verification_email("r@example.com", "SMTP-TEST").text_body);
}

// This overload takes no transport. The leading space makes the address invalid before any
// connection, so the test needs no server, and the text carries the sentence without a prefix.
TEST(VerificationEmail, FailureIsTheSentenceAlone) {
    auto outcome = send_smtp_verification_code(account(), " r@example.com", "1");
    EXPECT_FALSE(outcome.sent);
    EXPECT_EQ(outcome.text, "Invalid email address  r@example.com: Invalid email user");
}

namespace {

// The line break sits in the References value. Left as it is, it would begin a Bcc header, which
// the count over the header names would find.
TEST(MessageBuilder, TheProgramsOwnHeadersAreWrittenWithControlCharactersAsSpaces) {
    OutgoingEmail e = email();
    e.extra_headers = {{"Auto-Submitted", "auto-replied"},
                       {"In-Reply-To", "<m1@example.com>"},
                       {"References", "<a@example.com>\r\nBcc: x@example.com <m1@example.com>"}};
    const BuiltMessage built = build(account(), e);
    EXPECT_EQ(header(built.data, "Auto-Submitted"), "Auto-Submitted: auto-replied");
    EXPECT_EQ(header(built.data, "In-Reply-To"), "In-Reply-To: <m1@example.com>");
    const auto names = header_names(built.data);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Bcc"), 0) << "a line break never starts a header";
}

} // namespace
