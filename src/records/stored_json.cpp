/*
 * Turns a parse error into an empty result; unlike request reading, it does not ask for repeated
 * keys to be refused.
 */
#include "records/stored_json.h"

#include "commands/json_parse.h"

namespace quill::records {

std::optional<nlohmann::json> parse_stored_json(std::string_view stored) {
    try {
        return commands::parse_json(stored);
    } catch (const commands::JsonParseError&) {
        return std::nullopt;
    }
}

} // namespace quill::records
