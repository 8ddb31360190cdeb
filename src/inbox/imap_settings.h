// The receive settings of one sending account and the fixed limits of an IMAP connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quill::inbox {

struct ImapSettings {
    std::int64_t smtp_account_id = 0;
    std::string host;
    std::int64_t port = 993;
    std::string security = "tls"; // ImapSecurity: "tls", "ssl" (both implicit TLS) or "starttls"
    std::string username;
    std::string mailbox = "INBOX";
    bool use_smtp_password = false;
};

struct ImapTimeouts {
    std::chrono::milliseconds connect{15'000}; // each TCP connection attempt
    std::chrono::milliseconds io{30'000};      // every read and every write, for the life of the connection
};

} // namespace quill::inbox
