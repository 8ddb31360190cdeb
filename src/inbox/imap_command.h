// Building IMAP commands: strings as quoted strings or synchronising literals, mailbox names in modified
// UTF-7, and UID sets as ranges split into commands of bounded length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill::inbox {

// A command line in pieces: every piece but the last ends with a literal's "{n}\r\n", after which the client
// waits for the server's "+" before it sends the next piece. The last piece ends with CR LF.
class ImapCommand {
  public:
    ImapCommand(std::string_view tag, std::string_view name);
    ImapCommand& atom(std::string_view text);
    // A quoted string when every byte allows it, else a synchronising literal; throws ImapError on NUL.
    ImapCommand& string(std::string_view text);
    std::vector<std::string> finish();

  private:
    std::vector<std::string> pieces_;
};

// The name as modified UTF-7 (RFC 3501 5.1.3); throws ImapError when it is not valid UTF-8.
std::string encode_mailbox_name(std::string_view utf8);

// Ascending, duplicate-free UIDs as "1:57,60,62:90", cut into sets of at most `max_length` characters.
std::vector<std::string> uid_sets(std::vector<std::uint32_t> uids, std::size_t max_length = 900);

} // namespace quill::inbox
