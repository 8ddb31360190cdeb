/*
 * Writes JSON so that equal values give the same text, and looks values up in a parsed document by
 * a slash-separated path. string_at rests on find_at; both return pointers into the caller's
 * document, so a result holds only while that document lives unchanged.
 */
#include "ai/json_text.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace quill::ai {

std::string compact_json(const nlohmann::json& value) {
    // nlohmann::json keeps its objects in a std::map, so the keys come out in byte order.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const nlohmann::json* find_at(const nlohmann::json& document, std::string_view pointer) {
    const nlohmann::json* at = &document;
    while (!pointer.empty()) {
        if (pointer.front() != '/') return nullptr;
        pointer.remove_prefix(1);
        const std::size_t end = std::min(pointer.find('/'), pointer.size());
        const std::string_view token = pointer.substr(0, end);
        pointer.remove_prefix(end);
        if (at->is_object()) {
            const auto it = at->find(std::string(token));
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            // The whole token must be a decimal index inside the array: in an array of two, "1" is
            // found, while "2", "-1", "1x" and an empty token give nullptr.
            std::size_t index = 0;
            const auto [last, error] = std::from_chars(token.data(), token.data() + token.size(), index);
            if (token.empty() || error != std::errc() || last != token.data() + token.size() || index >= at->size())
                return nullptr;
            at = &(*at)[index];
        } else {
            return nullptr;
        }
    }
    return at;
}

const std::string* string_at(const nlohmann::json& document, std::string_view pointer) {
    const nlohmann::json* value = find_at(document, pointer);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

} // namespace quill::ai
