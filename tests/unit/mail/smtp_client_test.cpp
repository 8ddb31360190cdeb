/*
 * Checks the text helpers around an SMTP session by exact comparison, without opening a
 * connection. They cover both directions: a message body is encoded for the DATA phase, and what a
 * server answers is cleaned, classified and worded. The helpers are called independently here, so
 * the tests share no state and need no order.
 */
#include "mail/mailer.h"
#include "mail/smtp_client.h"

#include <gtest/gtest.h>

using namespace quill::mail;

// A line holding a single dot ends SMTP data, so each line that starts with a dot gets one more. A
// last line without a line end is given CRLF before the terminator, but an empty body gets the
// terminator alone, with no blank line before it.
TEST(DotStuff, DoublesLeadingDotsAndEndsWithTheTerminator) {
    EXPECT_EQ(dot_stuff("a\r\n.b\r\n..c\r\n"), "a\r\n..b\r\n...c\r\n.\r\n");
    EXPECT_EQ(dot_stuff(".\r\nlast"), "..\r\nlast\r\n.\r\n");
    // Bare line ends never reach the wire, so a lone "\n.\n" cannot end the data early.
    EXPECT_EQ(dot_stuff("x\n.\ny\rz"), "x\r\n..\r\ny\r\nz\r\n.\r\n");
    EXPECT_EQ(dot_stuff(""), ".\r\n");
}

TEST(SanitizeServerText, StripsControlsAndCaps) {
    // Each control character becomes one space, so CRLF leaves two. Of the escape sequence only
    // the ESC byte is replaced; the printable "[31m" stays.
    EXPECT_EQ(sanitize_server_text("5.1.1 no\r\nsuch\tuser\x1b[31m"), "5.1.1 no  such user [31m");
    // The cap counts bytes before the dots are added, so 400 bytes give 303. With a cap of 3, "ab"
    // plus a two-byte letter would be cut inside the letter, so the result backs up to "ab...".
    std::string long_text(400, 'x');
    EXPECT_EQ(sanitize_server_text(long_text), std::string(300, 'x') + "...");
    // The cap never splits a UTF-8 sequence.
    EXPECT_EQ(sanitize_server_text("ab\xc3\xa9", 3), "ab...");
}

TEST(SmtpFailure, DescriptionAndRetryableByKind) {
    struct Case {
        SmtpFailure failure;
        const char* description;
        bool retryable;
    };
    // The last field of a failure decides for Response and Tls, which are retryable only when it
    // is true, as in the two "timed out" rows. Transient, Connection and Network are retryable
    // without it. The reply code appears in the description only for Transient and Permanent, and
    // the stage, such as "MAIL FROM", does not appear in it.
    const Case cases[] = {
        {{SmtpFailureKind::Transient, 421, "try later", "MAIL FROM", false}, "transient error (421): try later", true},
        {{SmtpFailureKind::Permanent, 550, "no such user", "RCPT TO", false},
         "permanent error (550): no such user",
         false},
        {{SmtpFailureKind::Response, 0, "unparsable reply: hi", "greeting", false},
         "response error: unparsable reply: hi",
         false},
        {{SmtpFailureKind::Response, 0, "timed out", "DATA", true}, "response error: timed out", true},
        {{SmtpFailureKind::Internal, 0, "No compatible authentication mechanism was found", "AUTH", false},
         "internal client error: No compatible authentication mechanism was found",
         false},
        {{SmtpFailureKind::Connection, 0, "refused", "connect", false}, "Connection error: refused", true},
        {{SmtpFailureKind::Network, 0, "closed", "DATA", false}, "network error: closed", true},
        {{SmtpFailureKind::Tls, 0, "certificate verify failed: x", "TLS handshake", false},
         "tls error: certificate verify failed: x",
         false},
        {{SmtpFailureKind::Tls, 0, "timed out", "TLS handshake", true}, "tls error: timed out", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.description(), c.description);
        EXPECT_EQ(c.failure.retryable(), c.retryable) << c.description;
    }
}

// Each digit is named by itself: 421 splits into 4 for the severity, 2 for the category and 1 for
// the detail.
TEST(ReplyCodeText, NamesEachDigit) {
    EXPECT_EQ(reply_code_text(250), "Code { severity: PositiveCompletion, category: MailSystem, detail: Zero }");
    EXPECT_EQ(reply_code_text(354), "Code { severity: PositiveIntermediate, category: MailSystem, detail: Four }");
    EXPECT_EQ(reply_code_text(421),
              "Code { severity: TransientNegativeCompletion, category: Connections, detail: One }");
}
