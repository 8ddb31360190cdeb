/*
 * Turns the command contract into JSON text in two passes. The first calls the given shape
 * functions and follows the record types of their fields until each reachable record stands in one
 * map; the second writes the commands and then the records from that map. The order matters,
 * because a record named by an argument or a result is looked up in the map while its command is
 * written, and a miss throws before any text exists. Objects are ordered_json, so their keys come
 * out in the order in which they are written here.
 */
#include "commands/contract_document.h"

#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/command_contract.h"

namespace quill::commands {

namespace {

using Document = nlohmann::ordered_json;
using Records = std::map<std::string, RecordShape, std::less<>>;

std::string_view kind_name(TypeShape::Kind kind) {
    switch (kind) {
    case TypeShape::Kind::integer:
        return "integer";
    case TypeShape::Kind::real:
        return "real";
    case TypeShape::Kind::text:
        return "text";
    case TypeShape::Kind::boolean:
        return "boolean";
    case TypeShape::Kind::json:
        return "json";
    case TypeShape::Kind::optional:
        return "optional";
    case TypeShape::Kind::list:
        return "list";
    case TypeShape::Kind::map:
        return "map";
    case TypeShape::Kind::record:
        return "record";
    case TypeShape::Kind::words:
        return "words";
    case TypeShape::Kind::null:
        return "null";
    }
    // Reached only by a value outside the cases above; without a default label, a compiler that
    // checks enum switches can report a kind that has no name here.
    return "json";
}

std::string_view presence_name(Presence presence) {
    switch (presence) {
    case Presence::required:
        return "required";
    case Presence::optional:
        return "optional";
    case Presence::defaulted:
        return "defaulted";
    }
    return "required";
}

std::string_view mode_name(Mode mode) {
    switch (mode) {
    case Mode::dispatcher:
        return "dispatcher";
    case Mode::wrapper:
        return "wrapper";
    case Mode::task:
        return "task";
    }
    return "wrapper";
}

using ShapeFunction = RecordShape (*)();

// Declared ahead because collect and collect_type call each other.
void collect(ShapeFunction shape, Records& records, std::map<std::string, ShapeFunction, std::less<>>& seen);

void collect_type(const TypeShape& type, Records& records, std::map<std::string, ShapeFunction, std::less<>>& seen) {
    // Records may sit below other shapes: for an optional list of records, the recursion passes
    // the optional and the list before it reaches the record.
    for (const auto& element : type.of)
        collect_type(element, records, seen);
    if (type.kind == TypeShape::Kind::record) collect(type.record, records, seen);
}

// Adds the record and every record its fields hold.
void collect(ShapeFunction shape, Records& records, std::map<std::string, ShapeFunction, std::less<>>& seen) {
    auto record = shape();
    // The name is entered before the fields are walked, which ends the recursion for a record that
    // holds itself, directly or through another: the second visit finds the name and returns.
    const auto [it, added] = seen.emplace(std::string(record.name), shape);
    if (!added) {
        // Functions are compared, not fields: meeting the same function again is an ordinary
        // revisit, while another function giving the same name is refused.
        if (it->second != shape) throw std::runtime_error("Two records are named " + it->first + ".");
        return;
    }
    for (const auto& field : record.fields)
        collect_type(field.type(), records, seen);
    // Moved only now, since the loop above reads its fields. The iterator is still valid although
    // the recursion may have added names, as inserting into a std::map invalidates none.
    records.emplace(it->first, std::move(record));
}

// A record is written by name alone and not expanded, so shapes that refer to each other still
// give a finite document.
Document type_document(const TypeShape& type) {
    Document out = {{"kind", kind_name(type.kind)}};
    // Nested shapes nest in the output: an optional list of text gives
    // {"kind":"optional","of":{"kind":"list","of":{"kind":"text"}}}.
    if (!type.of.empty()) out["of"] = type_document(type.of.front());
    if (type.kind == TypeShape::Kind::record) out["name"] = type.record_name;
    if (type.kind == TypeShape::Kind::words) out["words"] = type.words;
    return out;
}

// Shared by arguments and record fields; arguments pass no column, so the "column" key is left out
// for them.
Document member(std::string_view key, Presence presence, const TypeShape& type, std::string_view column = {}) {
    Document out = {{"key", key}, {"presence", presence_name(presence)}, {"type", type_document(type)}};
    if (!column.empty()) out["column"] = column;
    return out;
}

// A contract argument in the terms of a record field: its presence and the shape of its value.
Document argument_document(const ContractArgument& argument) {
    using Kind = TypeShape::Kind;
    // Wraps a kind as the single inner type of an optional or a list.
    const auto of = [](Kind kind) { return std::vector<TypeShape>{TypeShape{.kind = kind}}; };
    const auto optional = Presence::optional;
    switch (argument.kind) {
    case Arg::integer:
        return member(argument.key, Presence::required, {.kind = Kind::integer});
    case Arg::optional_integer:
        return member(argument.key, optional, {.kind = Kind::optional, .of = of(Kind::integer)});
    case Arg::text:
        return member(argument.key, Presence::required, {.kind = Kind::text});
    case Arg::optional_text:
        return member(argument.key, optional, {.kind = Kind::optional, .of = of(Kind::text)});
    case Arg::boolean:
        return member(argument.key, Presence::required, {.kind = Kind::boolean});
    case Arg::optional_boolean:
        return member(argument.key, optional, {.kind = Kind::optional, .of = of(Kind::boolean)});
    case Arg::integer_list:
        return member(argument.key, Presence::required, {.kind = Kind::list, .of = of(Kind::integer)});
    case Arg::optional_text_list:
        return member(argument.key, optional,
                      {.kind = Kind::optional, .of = {TypeShape{.kind = Kind::list, .of = of(Kind::text)}}});
    case Arg::record:
        // Only the record's name is set, not its shape function; type_document reads no more than
        // the name.
        return member(argument.key, Presence::required, {.kind = Kind::record, .record_name = argument.record});
    }
    return member(argument.key, Presence::required, {});
}

// The catalog is keyed by the name each shape function returns, so the contract must spell it
// exactly the same.
void require_catalogued(std::string_view record, const ContractRow& row, const Records& records) {
    if (!records.contains(record))
        throw std::runtime_error("The record " + std::string(record) + " of " + std::string(row.name) +
                                 " is not in the record catalog.");
}

// The result's shape, every record it names checked to be in the catalog.
Document result_document(const TypeShape& type, const ContractRow& row, const Records& records) {
    // The recursion serves only the check and its documents are discarded; type_document below
    // builds the whole nested shape again from the top.
    for (const auto& element : type.of)
        result_document(element, row, records);
    if (type.kind == TypeShape::Kind::record) require_catalogued(type.record_name, row, records);
    return type_document(type);
}

Document commands_document(const Records& records) {
    // Made an array from the start, so that an empty contract is written as [] and not as null.
    Document out = Document::array();
    for (const auto& row : command_contract()) {
        Document arguments = Document::array();
        for (const auto& argument : row.arguments) {
            // Checked here because argument_document writes whatever name it is given.
            if (argument.kind == Arg::record) require_catalogued(argument.record, row, records);
            arguments.push_back(argument_document(argument));
        }
        out.push_back({{"name", row.name},
                       {"mode", mode_name(row.mode)},
                       {"arguments", std::move(arguments)},
                       {"result", result_document(row.result.shape, row, records)}});
    }
    return out;
}

Document records_document(const Records& records) {
    Document out = Document::array();
    for (const auto& [name, shape] : records) {
        Document fields = Document::array();
        for (const auto& field : shape.fields)
            fields.push_back(member(field.key, field.presence, field.type(), field.column));
        out.push_back({{"name", name}, {"fields", std::move(fields)}});
    }
    return out;
}

} // namespace

std::string contract_document(const std::vector<RecordShape (*)()>& records) {
    Records reachable;
    // Kept apart from the finished records: it also holds those whose fields are still being
    // walked.
    std::map<std::string, ShapeFunction, std::less<>> seen;
    for (const auto shape : records)
        collect(shape, reachable, seen);
    const Document document = {{"commands", commands_document(reachable)}, {"records", records_document(reachable)}};
    // Indented by two spaces; dump throws if a string is not valid UTF-8.
    return document.dump(2) + "\n";
}

} // namespace quill::commands
