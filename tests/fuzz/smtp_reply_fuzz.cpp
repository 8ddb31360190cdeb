// Fuzz target for the SMTP reply reader: the input's lines, cut at LF as the connection hands them over, read
// as replies one after another, and the EHLO reply's AUTH mechanisms read from each complete reply.
#include <algorithm>
#include <cctype>

#include "fuzz_support.h"
#include "mail/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::mail;
    SmtpReply reply;
    for (const auto line : quill::fuzz::split(quill::fuzz::as_text(data, size), '\n', size + 1)) {
        try {
            if (!add_smtp_reply_line(reply, line)) continue;
        } catch (const SmtpReplyError&) {
            reply = {};
            continue;
        }
        quill::fuzz::require(reply.code >= 200 && reply.code <= 559 && !reply.lines.empty(),
                             "a reply ends with an invalid code");
        std::vector<std::string> extensions;
        for (std::size_t i = 1; i < reply.lines.size(); ++i) {
            std::string upper = reply.lines[i];
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            extensions.push_back(upper);
        }
        for (const auto& mechanism : auth_mechanisms(extensions))
            quill::fuzz::require(!mechanism.empty() && mechanism.find(' ') == std::string::npos,
                                 "an AUTH mechanism is empty or holds a space");
        (void)reply.text();
        reply = {};
    }
    return 0;
}
