// IMAP server responses as values, and the strict parser that reads one complete response (its lines and the
// literals between them, without the final CR LF). Pure: no I/O, so it can be fed any bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::inbox {

struct ImapValue {
    enum class Kind { Atom, Number, String, Nil, List };
    Kind kind = Kind::Atom;
    std::string text;             // atom text or string content (quoted or literal)
    std::uint64_t number = 0;     // Kind::Number
    std::vector<ImapValue> items; // Kind::List
};

enum class ImapResponseKind { Tagged, Untagged, Continuation };

struct ImapResponse {
    ImapResponseKind kind = ImapResponseKind::Untagged;
    std::string tag;                     // tagged responses only
    std::string status;                  // OK, NO, BAD, BYE or PREAUTH, upper case; empty for data responses
    std::string code;                    // the response code between [ and ], e.g. "UIDVALIDITY 42"
    std::string text;                    // the human-readable text of a status or continuation
    std::optional<std::uint64_t> number; // "* 12 FETCH ...": 12
    std::string name;                    // data responses: SEARCH, FETCH, EXISTS, FLAGS, ... in upper case
    std::vector<ImapValue> values;       // what follows the name

    // The status text as the client reports it: "[CODE] text".
    std::string status_text() const;
};

// Throws ImapParseError with a short reason.
ImapResponse parse_imap_response(std::string_view wire);

// One message's items gathered from FETCH responses.
struct FetchItems {
    std::uint64_t sequence = 0;
    std::optional<std::uint32_t> uid;
    std::optional<std::vector<std::string>> flags;
    std::optional<std::string> body; // BODY[]
};

// The items of a "* n FETCH (...)" response; throws ImapParseError when they are malformed.
FetchItems read_fetch_items(const ImapResponse& response);

} // namespace quill::inbox
