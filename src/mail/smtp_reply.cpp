/*
 * Reads SMTP replies line by line and picks the login mechanisms out of a server's extension list.
 * The caller passes the same reply object for each line until the closing one is reported; every
 * violation of the format is thrown as SmtpReplyError.
 */
#include "mail/smtp_reply.h"

#include <cctype>

#include "mail/smtp_client.h"

namespace quill::mail {

std::string SmtpReply::text() const {
    std::string out;
    for (const auto& l : lines) {
        if (!out.empty()) out += ' ';
        out += l;
    }
    return out;
}

bool add_smtp_reply_line(SmtpReply& reply, std::string_view line) {
    const auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(line[i])) != 0; };
    // Lets "250", "250 OK" and "250-SIZE" through, but not "2500".
    if (line.size() < 3 || !digit(0) || !digit(1) || !digit(2) || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        throw SmtpReplyError("unparsable reply: " + sanitize_server_text(line, 100));
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!reply.lines.empty() && code != reply.code) throw SmtpReplyError("reply lines with different codes");
    reply.code = code;
    // A line without text still adds an empty entry, so positions in `lines` match the lines
    // received.
    reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    if (line.size() > 3 && line[3] == '-') {
        if (reply.lines.size() >= kMaxSmtpReplyLines) throw SmtpReplyError("reply too long");
        return false;
    }
    const int first = code / 100, second = code / 10 % 10;
    // Allows 200 to 559; checking the last line is enough, as all lines share one code.
    if (first < 2 || first > 5 || second > 5) throw SmtpReplyError("invalid reply code " + std::to_string(code));
    return true;
}

std::vector<std::string> auth_mechanisms(const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    for (const auto& e : extensions) {
        // Takes "AUTH PLAIN LOGIN" as well as "AUTH=LOGIN". In the first, PLAIN spans 5 to 10 and
        // LOGIN starts at 11. Names expected in upper case, as Session stores them.
        if (e.rfind("AUTH", 0) != 0 || e.size() < 5 || (e[4] != ' ' && e[4] != '=')) continue;
        std::size_t i = 5;
        while (i < e.size()) {
            auto end = e.find(' ', i);
            if (end == std::string::npos) end = e.size();
            if (end > i) out.push_back(e.substr(i, end - i));
            i = end + 1;
        }
    }
    return out;
}

} // namespace quill::mail
