// The one failure type of the IMAP client: its text is a user-facing sentence (connect_imap) or the cause
// that a caller appends to its own sentence (the commands after login).
#pragma once

#include <stdexcept>
#include <string>

namespace quill::inbox {

class ImapError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A response that breaks IMAP's grammar; the client reports it as an ImapError.
class ImapParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace quill::inbox
