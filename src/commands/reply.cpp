/*
 * Chooses the reply text by status: a success body is moved out unchanged, any other is
 * JSON-encoded as a sentence.
 */
#include "commands/reply.h"

#include <utility>

#include "commands/json_writer.h"

namespace quill::commands {

std::string reply_json(Reply reply) {
    return reply.status == ReplyStatus::success ? std::move(reply.body) : sentence_json(reply.body);
}

std::string sentence_json(std::string_view sentence) {
    return to_json_text(sentence);
}

} // namespace quill::commands
