// Which messages never get an automatic reply, and with which reason.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autoreply/screening.h"

namespace quill::autoreply {
namespace {

using Reason = std::optional<std::string>;

// The reasons are compared as whole strings, so a change of wording in the screening code has to
// be made here too. std::nullopt stands for a message that nothing stops from being answered.
const Reason kSender = "Automated or no-reply sender";
const Reason kSubmitted = "Auto-Submitted message";
const Reason kBulk = "Bulk or list message";
const Reason kStop = "Unsubscribe request";
const Reason kSubject = "Automated, security, or marketing subject";

// The starting point of each case is a message that matches no test, which the "ordinary" row
// checks with a change that does nothing. If a value here tripped a test, rows expecting
// std::nullopt would fail for a reason unrelated to what they change.
PendingMessage ordinary() {
    PendingMessage m;
    m.sender_email = "ana@example.com";
    m.subject = "Question about my order";
    m.text_body = "Hello,\nwhere is my parcel?";
    return m;
}

TEST(Screening, EachTestInItsOrderWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(PendingMessage&)> change;
        Reason expected;
    };
    const std::vector<Case> cases = {
        {"ordinary", [](PendingMessage&) {}, std::nullopt},
        {"noreply anywhere", [](PendingMessage& m) { m.sender_email = "Shop.NoReply@example.com"; }, kSender},
        {"do-not-reply", [](PendingMessage& m) { m.sender_email = "do-not-reply@x.org"; }, kSender},
        {"daemon prefix after lower-casing", [](PendingMessage& m) { m.sender_email = "MAILER-DAEMON@x.org"; },
         kSender},
        {"postmaster prefix", [](PendingMessage& m) { m.sender_email = "postmaster@x.org"; }, kSender},
        {"daemon not at the start", [](PendingMessage& m) { m.sender_email = "x.mailer-daemon@x.org"; }, std::nullopt},
        {"auto-submitted no", [](PendingMessage& m) { m.auto_submitted = " No "; }, std::nullopt},
        {"auto-submitted NO", [](PendingMessage& m) { m.auto_submitted = "NO"; }, std::nullopt},
        {"auto-submitted blank", [](PendingMessage& m) { m.auto_submitted = " \t"; }, std::nullopt},
        {"auto-replied", [](PendingMessage& m) { m.auto_submitted = "auto-replied"; }, kSubmitted},
        {"auto-generated", [](PendingMessage& m) { m.auto_submitted = "Auto-Generated"; }, kSubmitted},
        {"precedence Bulk", [](PendingMessage& m) { m.precedence = "Bulk"; }, kBulk},
        {"precedence mailing-list", [](PendingMessage& m) { m.precedence = "mailing-list"; }, kBulk},
        {"precedence first-class", [](PendingMessage& m) { m.precedence = "first-class"; }, std::nullopt},
        {"stop padded", [](PendingMessage& m) { m.text_body = "  Stop  \r\nthanks"; }, kStop},
        {"STOP after blank lines", [](PendingMessage& m) { m.text_body = "\r\n  \nSTOP\n"; }, kStop},
        {"unsubscribe recorded by STOP processing",
         [](PendingMessage& m) {
             // With its full stop this text is no stop request by itself, as the next row shows,
             // so kStop has to come from the flag.
             m.text_body = "Stop.";
             m.unsubscribe_requested = true;
         },
         kStop},
        {"stop.", [](PendingMessage& m) { m.text_body = "stop."; }, std::nullopt},
        {"Stop please", [](PendingMessage& m) { m.text_body = "Stop please"; }, std::nullopt},
        {"STOP on the second line", [](PendingMessage& m) { m.text_body = "Hi\nSTOP"; }, std::nullopt},
        {"STOP only in HTML",
         [](PendingMessage& m) {
             // The blank text body leaves STOP in the HTML part alone, and std::nullopt shows that
             // the HTML is not searched for it.
             m.text_body = " ";
             m.html_body = "<p>STOP</p>";
         },
         std::nullopt},
        {"subject newsletter", [](PendingMessage& m) { m.subject = "Re: Your Newsletter"; }, kSubject},
        {"subject DSN", [](PendingMessage& m) { m.subject = "Delivery Status Notification (Failure)"; }, kSubject},
        {"first test wins",
         [](PendingMessage& m) {
             // Sender and precedence both match here, and the sender's reason is the one returned.
             m.sender_email = "noreply@x.org";
             m.precedence = "bulk";
         },
         kSender},
        {"stop before subject",
         [](PendingMessage& m) {
             // A body that asks to stop is reported as kStop, whatever the subject says.
             m.text_body = "stop";
             m.subject = "unsubscribe";
         },
         kStop},
    };
    for (const Case& c : cases) {
        // Each row changes a fresh message, so a field set by one row cannot reach the next.
        PendingMessage m = ordinary();
        c.change(m);
        EXPECT_EQ(skip_reason_for_message(m), c.expected) << c.name;
    }
}

// Robots and lists that mark their mail only by these headers are caught after the five tests above, so a message
// those tests catch keeps their reason.
TEST(Screening, HeadersOfAutomatedAndListMail) {
    struct Case {
        const char* name;
        std::function<void(PendingMessage&)> change;
        Reason expected;
    };
    // A null return path counts even with blanks around or between its brackets. For
    // auto_response_suppress the values in the list decide: "DR, OOF" gives a reason, "RN, NRN"
    // gives none.
    const std::vector<Case> cases = {
        {"null return path", [](PendingMessage& m) { m.return_path = " <> "; }, kSender},
        {"null return path with blank", [](PendingMessage& m) { m.return_path = "< >"; }, kSender},
        {"ordinary return path", [](PendingMessage& m) { m.return_path = "<ana@example.com>"; }, std::nullopt},
        {"list id", [](PendingMessage& m) { m.list_id = "<news.example.com>"; }, kBulk},
        {"list unsubscribe", [](PendingMessage& m) { m.list_unsubscribe = "<mailto:u@x.org>"; }, kBulk},
        {"suppress OOF", [](PendingMessage& m) { m.auto_response_suppress = "DR, OOF"; }, kSubmitted},
        {"suppress All", [](PendingMessage& m) { m.auto_response_suppress = "All"; }, kSubmitted},
        {"suppress AutoReply", [](PendingMessage& m) { m.auto_response_suppress = "AutoReply"; }, kSubmitted},
        {"suppress read receipts only", [](PendingMessage& m) { m.auto_response_suppress = "RN, NRN"; }, std::nullopt},
        {"stated reason kept",
         [](PendingMessage& m) {
             // Three signals at once: by themselves STOP gives kStop, the list id kBulk and the
             // null return path kSender. The stop request wins although two header checks match as
             // well.
             m.text_body = "STOP";
             m.list_id = "<news.example.com>";
             m.return_path = "<>";
         },
         kStop},
        {"return path before list headers",
         [](PendingMessage& m) {
             // Both header checks match, and the return path is the one that names the reason.
             m.return_path = "<>";
             m.list_unsubscribe = "<mailto:u@x.org>";
         },
         kSender},
    };
    for (const Case& c : cases) {
        PendingMessage m = ordinary();
        c.change(m);
        EXPECT_EQ(skip_reason_for_message(m), c.expected) << c.name;
    }
}

} // namespace
} // namespace quill::autoreply
