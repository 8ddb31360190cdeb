// MX and TXT lookups through the system resolver (glibc's res_nquery). Every lookup sets up a resolver of its
// own from the system configuration with the standard options (5 s per request, 2 attempts), so lookups may run
// on any number of threads at once and nothing is cached. Lookups block: run them on the task pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill::accounts::dns {

enum class FailureKind {
    setup,          // the system resolver could not be set up
    invalid_name,   // the text is no DNS name; nothing was sent
    no_such_domain, // NXDOMAIN
    no_records,     // the name exists but has no record of the asked type
    server_failure, // the server failed or refused the query, or could not be reached
    timeout,        // no answer within the time-out and attempts
    bad_answer,     // an answer that could not be parsed
};

struct Failure {
    FailureKind kind = FailureKind::setup;
    // The resolver's own description, in English, without a trailing full stop.
    std::string text;
};

struct MxRecord {
    std::uint16_t preference = 0;
    // Empty for the root name: a null MX ("MX 0 ."), which says that the domain accepts no mail.
    std::string exchange;
};

template <class Record> using Lookup = std::variant<std::vector<Record>, Failure>;

// The MX records in the answer for `domain`. An answer whose records are all of other types (a CNAME chain that
// ends without MX data) is an empty list, not a failure.
Lookup<MxRecord> lookup_mx(std::string_view domain);

// The TXT records for `name`, each with its character-strings joined with nothing between them.
Lookup<std::string> lookup_txt(std::string_view name);

// The records of the asked type in one answer message as a server sent it (header, question and answer
// sections); nothing when the message cannot be read. The lookups read their answers with these.
std::optional<std::vector<MxRecord>> read_mx_answer(std::span<const unsigned char> message);
std::optional<std::vector<std::string>> read_txt_answer(std::span<const unsigned char> message);

// For tests only: send every lookup to a server on 127.0.0.1 at `port` instead of the system's, with the given
// time-out and attempts. Set from the test itself; never reachable from settings or arguments.
struct ServerOverride {
    std::uint16_t port = 0;
    int timeout_seconds = 5;
    int attempts = 2;
};
void set_server_override(std::optional<ServerOverride> server);

} // namespace quill::accounts::dns
