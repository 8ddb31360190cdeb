// The reader of SMTP replies (a three-digit code on every line, "-" after it on each line but the last) and of
// the AUTH extension the EHLO reply offers. Server text, so every malformed form is refused with its cause.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quill::mail {

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines; // the texts after the code
    // The lines joined by single spaces.
    std::string text() const;
};

// What is wrong with a reply, as a phrase for the failure's cause.
class SmtpReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxSmtpReplyLines = 200;

// Adds one line (without its line end) to `reply`; true when it ends the reply. Throws SmtpReplyError for a
// line that is no reply line, a code other than the earlier lines', more than kMaxSmtpReplyLines lines, or a
// final code outside 200-559 whose second digit is above 5.
bool add_smtp_reply_line(SmtpReply& reply, std::string_view line);

// The mechanisms of an "AUTH PLAIN LOGIN" extension line (and of the old "AUTH=PLAIN LOGIN" form), from the
// upper-cased extension lines of an EHLO reply.
std::vector<std::string> auth_mechanisms(const std::vector<std::string>& extensions);

} // namespace quill::mail
