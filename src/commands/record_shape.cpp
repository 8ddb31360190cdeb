/*
 * Compares type shapes and names them in words, both by recursing through the element shapes in
 * `of`. Records are handled by name alone and their `record` function is not called, so records
 * that refer to one another cause no endless recursion.
 */
#include "commands/record_shape.h"

namespace quill::commands {

bool same_shape(const TypeShape& a, const TypeShape& b) {
    // Equal `of` sizes are established here, which keeps the index into b.of below in range.
    if (a.kind != b.kind || a.record_name != b.record_name || a.words != b.words || a.of.size() != b.of.size())
        return false;
    for (std::size_t i = 0; i < a.of.size(); ++i)
        if (!same_shape(a.of[i], b.of[i])) return false;
    return true;
}

std::string shape_word(const TypeShape& shape) {
    using Kind = TypeShape::Kind;
    // Containers nest their words, as in "optional list of integer"; a missing element gives "?"
    // because front() needs a non-empty vector.
    const auto element = [&] { return shape.of.empty() ? std::string("?") : shape_word(shape.of.front()); };
    switch (shape.kind) {
    case Kind::integer:
        return "integer";
    case Kind::real:
        return "real";
    case Kind::text:
        return "text";
    case Kind::boolean:
        return "boolean";
    case Kind::json:
        return "document";
    case Kind::optional:
        return "optional " + element();
    case Kind::list:
        return "list of " + element();
    case Kind::map:
        return "map of " + element();
    case Kind::record:
        return std::string(shape.record_name);
    case Kind::words: {
        std::string out = "one of";
        for (const auto word : shape.words)
            out += " " + std::string(word);
        return out;
    }
    case Kind::null:
        return "null";
    }
    return "unknown";
}

} // namespace quill::commands
