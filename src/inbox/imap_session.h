// One IMAP conversation on a line connection: tags, reading whole responses with their literals, sending
// commands with synchronising literals. Internal to the inbox library.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inbox/imap_client.h"
#include "inbox/imap_command.h"
#include "inbox/imap_response.h"
#include "net/line_connection.h"

namespace quill::inbox {

class ImapConnection::Session {
  public:
    explicit Session(std::unique_ptr<net::LineConnection> line) : line_(std::move(line)) {}

    net::LineConnection& line() { return *line_; }

    // Reads one complete response. Throws ImapError on network failures and malformed responses.
    ImapResponse read();

    // Sends a command (waiting for "+" before each literal) and reads until its tagged response; every
    // untagged response meanwhile goes to `on_untagged`. Returns the tagged response, whatever its status.
    ImapResponse run(const std::string& name, const std::function<void(ImapCommand&)>& build,
                     const std::function<void(const ImapResponse&)>& on_untagged);

    // As run(), but a status other than OK throws ImapError with the server's words.
    void run_ok(const std::string& name, const std::function<void(ImapCommand&)>& build,
                const std::function<void(const ImapResponse&)>& on_untagged);

  private:
    std::string next_tag();
    ImapResponse read_until_tagged(const std::string& tag, const std::function<void(const ImapResponse&)>& on_untagged,
                                   bool stop_at_continuation);

    std::unique_ptr<net::LineConnection> line_;
    unsigned counter_ = 0;
    std::string bye_text_; // what a "* BYE" said, for the failure that follows it
};

} // namespace quill::inbox
