/*
 * Feeds server lines one at a time into a reply that accumulates across calls, until a line
 * completes it or the reader refuses it. A helper turns each outcome into a string, so finished,
 * unfinished and malformed replies can be compared in the same way. The AUTH test works on
 * capability lines that are already separated.
 */
#include "mail/smtp_reply.h"

#include <gtest/gtest.h>

using namespace quill::mail;

namespace {

// The reply the lines make, or the reader's cause for refusing them.
std::string read(std::initializer_list<std::string_view> lines) {
    SmtpReply reply;
    try {
        // A true result means the reply is complete, and later lines in the list are then not
        // read. Running out of lines first gives "incomplete".
        for (const auto line : lines)
            if (add_smtp_reply_line(reply, line)) return std::to_string(reply.code) + " " + reply.text();
    } catch (const SmtpReplyError& e) {
        return e.what();
    }
    return "incomplete";
}

} // namespace

TEST(SmtpReply, ReadsSingleAndMultilineRepliesAndRefusesMalformedOnes) {
    EXPECT_EQ(read({"220 ready"}), "220 ready");
    // A hyphen after the code announces another line. The bare "250" ends the reply with an empty
    // text, and joining the three texts with spaces leaves the trailing space.
    EXPECT_EQ(read({"250-host", "250-SIZE 10", "250"}), "250 host SIZE 10 ");
    EXPECT_EQ(read({"250-host"}), "incomplete");
    EXPECT_EQ(read({"25"}), "unparsable reply: 25");
    EXPECT_EQ(read({"2500 x"}), "unparsable reply: 2500 x");
    EXPECT_EQ(read({"25a ok"}), "unparsable reply: 25a ok");
    EXPECT_EQ(read({"250-a", "251 b"}), "reply lines with different codes");
    EXPECT_EQ(read({"199 low"}), "invalid reply code 199");
    EXPECT_EQ(read({"600 high"}), "invalid reply code 600");
    // 260 lies between the accepted 250 and the refused 600, so a range check alone would pass it;
    // the middle digit is checked as well.
    EXPECT_EQ(read({"260 odd"}), "invalid reply code 260");
    // A server that never ends its reply is cut off at the limit.
    SmtpReply reply;
    std::size_t lines = 0;
    EXPECT_THROW(
        for (;;) {
            // Counted before the call, so the line that throws is included: the limit is reached
            // by the last line that still promises another one.
            ++lines;
            add_smtp_reply_line(reply, "250-more");
        },
        SmtpReplyError);
    EXPECT_EQ(lines, kMaxSmtpReplyLines);
}

// The double space yields no empty mechanism, AUTHX does not pass for AUTH, and a bare AUTH adds
// nothing. Mechanisms keep the order in which they were listed.
TEST(SmtpReply, ReadsTheAuthMechanismsInBothForms) {
    EXPECT_EQ(auth_mechanisms({"SIZE 10", "AUTH PLAIN  LOGIN", "AUTH=CRAM-MD5", "AUTHX NO", "AUTH"}),
              (std::vector<std::string>{"PLAIN", "LOGIN", "CRAM-MD5"}));
}
