// What a record looks like from outside: its name and, per field, the JSON key, the value's kind and whether the
// key must be given. The contract file (tools/contract) is written from these shapes, and the front end's record
// types are generated from that file, so a key is spelled once, in the record's RecordSpec.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill::commands {

// How a record field is read: it must be given; it may be absent or null (none); or it takes a fallback when
// absent. A result record's fields are all required: the writer always writes every key.
enum class Presence { required, optional, defaulted };

struct RecordShape;

struct TypeShape {
    // `null` only as what a command answers when it answers nothing.
    enum class Kind { integer, real, text, boolean, json, optional, list, map, record, words, null };
    Kind kind = Kind::json;
    // The element of an optional, a list or a map (whose keys are texts).
    std::vector<TypeShape> of = {};
    // For Kind::record: the record's name and how to reach its own shape (taken lazily, so that records may
    // refer to one another in any order).
    std::string_view record_name = {};
    RecordShape (*record)() = nullptr;
    // For Kind::words: the words an enumeration is written and read as.
    std::vector<std::string_view> words = {};
};

struct FieldShape {
    std::string_view key;
    Presence presence = Presence::required;
    TypeShape (*type)() = nullptr;
    // The result column the field is read from, or empty where a record is not read from a row.
    std::string_view column = {};
};

struct RecordShape {
    std::string_view name;
    std::vector<FieldShape> fields = {};
};

// The shape of a value of type T; defined beside the argument kinds (commands/arg_reader.h).
template <class T> TypeShape shape_of();

// Whether two shapes describe the same value: kinds, elements, record names and words alike.
bool same_shape(const TypeShape& a, const TypeShape& b);

// "list of Campaign", "optional text", "null": the shape as messages name it.
std::string shape_word(const TypeShape& shape);

} // namespace quill::commands
