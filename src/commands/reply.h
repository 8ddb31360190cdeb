// The one writer of a command's reply as the front end receives it: the result's JSON text on success, the
// sentence as one JSON string otherwise. The UI server and the tests both answer through it.
#pragma once

#include <string>
#include <string_view>

namespace quill::commands {

enum class ReplyStatus {
    success,   // body: the result as JSON text
    failure,   // body: the one-sentence error, not yet JSON-encoded
    not_found, // body: "Command <name> not found"
};

struct Reply {
    ReplyStatus status;
    std::string body;
};

// The reply's JSON text: the result unchanged, or the whole sentence (NUL characters included) as a JSON string.
// Taken by value so that a large result moves into the answer instead of being copied on the server's I/O thread.
std::string reply_json(Reply reply);

// A refusal sentence as a JSON string; for the refusals that do not come from the dispatcher (the shell's own).
std::string sentence_json(std::string_view sentence);

} // namespace quill::commands
