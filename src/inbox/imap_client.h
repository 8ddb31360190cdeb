// The IMAP client: exactly the commands the program needs (greeting, STARTTLS, LOGIN, SELECT, UID SEARCH,
// UID FETCH, LOGOUT) over a checked TLS line connection. Every call blocks; run it on the task pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inbox/imap_settings.h"

namespace quill::net {
class LineConnection;
}

namespace quill::inbox {

struct FetchedMessage {
    std::uint32_t uid = 0;
    std::vector<std::string> flags;
    std::string raw; // the complete message as the server stores it
    bool seen() const;
    bool flagged() const;
};

enum class ImapSearch { All, Unseen };

// An authenticated connection. Dropping it closes the socket without LOGOUT.
class ImapConnection {
  public:
    explicit ImapConnection(std::unique_ptr<net::LineConnection> line);
    ImapConnection(ImapConnection&&) noexcept;
    ImapConnection& operator=(ImapConnection&&) noexcept;
    ~ImapConnection();

    // The commands below throw ImapError with the cause, for the caller to put after its own sentence.

    // SELECT; the mailbox's UIDVALIDITY when the server reports one.
    std::optional<std::uint32_t> select(const std::string& mailbox);
    // UID SEARCH ALL or UNSEEN; ascending, without duplicates.
    std::vector<std::uint32_t> uid_search(ImapSearch which);
    // UID FETCH (UID FLAGS BODY.PEEK[]) in as many commands as the set needs; messages in the server's order,
    // those that came without a UID or a body left out.
    std::vector<FetchedMessage> uid_fetch(const std::vector<std::uint32_t>& uids);
    // UID FETCH (UID FLAGS): the flags alone, for messages whose body is cached already. `raw` stays empty.
    std::vector<FetchedMessage> uid_fetch_flags(const std::vector<std::uint32_t>& uids);
    void logout();

    // Internal steps of connect_imap.
    class Session;

  private:
    std::vector<FetchedMessage> fetch(const std::vector<std::uint32_t>& uids, const char* items, bool with_body);
    std::unique_ptr<Session> session_;
    friend ImapConnection connect_imap(const ImapSettings&, const std::string&, const ImapTimeouts&);
};

// Resolves, connects, secures (implicit TLS or STARTTLS), reads the greeting and logs in. Throws ImapError
// whose text is the user-facing sentence of the failed step.
ImapConnection connect_imap(const ImapSettings& settings, const std::string& password,
                            const ImapTimeouts& timeouts = {});

} // namespace quill::inbox
