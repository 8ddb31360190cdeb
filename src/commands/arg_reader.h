// Argument reader: turns the JSON value of a command argument into a typed value or record, or refuses it with
// a fixed English text.
//
// Every kind is read strictly: nothing is converted from one kind into another. A record is described once by a
// RecordSpec (its name and fields in declaration order, each with its JSON key and presence) and accepts both
// the object form (members by key) and the array form (elements by position).
//
//   struct ConfirmInput { std::int64_t account_id; std::string code; static const RecordSpec<ConfirmInput>&
//   record_spec(); };
//   const RecordSpec<ConfirmInput>& ConfirmInput::record_spec() {
//       static const auto spec = RecordSpec<ConfirmInput>("ConfirmInput")
//           .required("accountId", &ConfirmInput::account_id)
//           .required("code", &ConfirmInput::code);
//       return spec;
//   }
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "commands/json_writer.h"
#include "commands/record_shape.h"

namespace quill::storage {
class Row;
// A result column's value as storage::Row reads it, its storage type checked (storage/row.h).
template <class T> T read_column(const Row& row, std::string_view name);
template <class T> T read_column_at(const Row& row, int position);
int column_position(const Row& row, std::string_view name);
} // namespace quill::storage

namespace quill::commands {

// "null", "boolean `true`", "integer `5`", "floating point `5.0`", "string \"5\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

[[noreturn]] void refuse_type(const nlohmann::json& found, std::string_view expected);
[[noreturn]] void refuse_value(const nlohmann::json& found, std::string_view expected);

// Enumerations take part by specialising EnumWords with the words in the order that refusals list them:
//   template <> struct EnumWords<Security> {
//       static constexpr std::array<std::pair<std::string_view, Security>, 2> words{{{"ssl", Security::ssl}, ...}};
//   };
template <class E> struct EnumWords;

template <class T>
concept ArgumentRecord = requires {
    T::record_spec();
};

template <class E>
concept ArgumentEnum = std::is_enum_v<E> && requires {
    EnumWords<E>::words;
};

template <class T> struct ArgKind;

template <class E> std::string_view enum_word(E value) {
    for (const auto& [word, entry] : EnumWords<E>::words)
        if (entry == value) return word;
    return {};
}

// Reads a value of kind T; throws ArgumentError.
template <class T> T read_argument(const nlohmann::json& value) {
    T out{};
    ArgKind<T>::read(value, out);
    return out;
}

// Reads `v` into `out` as read does, moving its texts out where the kind can (a string, or a record's string
// fields) instead of copying them; `v` is left unspecified. Throws ArgumentError.
template <class T> void take_into(nlohmann::json& v, T& out) {
    if constexpr (requires { ArgKind<T>::take(v, out); }) {
        ArgKind<T>::take(v, out);
    } else {
        ArgKind<T>::read(v, out);
    }
}

// As read_argument, for a value that is not needed afterwards: a large text (an imported file) is moved into
// the result rather than copied.
template <class T> T take_argument(nlohmann::json& value) {
    T out{};
    take_into(value, out);
    return out;
}

template <> struct ArgKind<std::string> {
    static constexpr std::string_view expected = "a string";
    static void read(const nlohmann::json& v, std::string& out) {
        if (!v.is_string()) refuse_type(v, expected);
        out = v.get_ref<const std::string&>();
    }
    static void take(nlohmann::json& v, std::string& out) {
        if (!v.is_string()) refuse_type(v, expected);
        out = std::move(v.get_ref<std::string&>());
    }
};

template <> struct ArgKind<std::int64_t> {
    static constexpr std::string_view expected = "i64";
    static void read(const nlohmann::json& v, std::int64_t& out);
};

// Unsigned 64-bit counts ("usize").
template <> struct ArgKind<std::uint64_t> {
    static constexpr std::string_view expected = "usize";
    static void read(const nlohmann::json& v, std::uint64_t& out);
};

// A real number: any JSON number.
template <> struct ArgKind<double> {
    static constexpr std::string_view expected = "f64";
    static void read(const nlohmann::json& v, double& out) {
        if (!v.is_number()) refuse_type(v, expected);
        out = v.get<double>();
    }
};

template <> struct ArgKind<Count> {
    static void read(const nlohmann::json& v, Count& out) { ArgKind<std::uint64_t>::read(v, out.value); }
};

template <> struct ArgKind<bool> {
    static constexpr std::string_view expected = "a boolean";
    static void read(const nlohmann::json& v, bool& out) {
        if (!v.is_boolean()) refuse_type(v, expected);
        out = v.get<bool>();
    }
};

// Any JSON value, kept unchanged; never refused.
template <> struct ArgKind<nlohmann::json> {
    static void read(const nlohmann::json& v, nlohmann::json& out) { out = v; }
};

// S or null.
template <class T> struct ArgKind<std::optional<T>> {
    static void read(const nlohmann::json& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        T inner{};
        ArgKind<T>::read(v, inner);
        out = std::move(inner);
    }
};

template <class T> struct ArgKind<std::vector<T>> {
    static constexpr std::string_view expected = "a sequence";
    static void read(const nlohmann::json& v, std::vector<T>& out) {
        if (!v.is_array()) refuse_type(v, expected);
        out.clear();
        out.reserve(v.size());
        for (const auto& element : v) {
            T item{};
            ArgKind<T>::read(element, item);
            out.push_back(std::move(item));
        }
    }
};

template <class T> struct ArgKind<std::map<std::string, T>> {
    static constexpr std::string_view expected = "a map";
    static void read(const nlohmann::json& v, std::map<std::string, T>& out) {
        if (!v.is_object()) refuse_type(v, expected);
        out.clear();
        for (const auto& [k, element] : v.items()) {
            T item{};
            ArgKind<T>::read(element, item);
            out.emplace(k, std::move(item));
        }
    }
};

std::string unknown_variant_text(std::string_view found, const std::vector<std::string_view>& words);

template <ArgumentEnum E> struct ArgKind<E> {
    static constexpr std::string_view expected = "string or map";
    static E named(const std::string& word) {
        for (const auto& [name, value] : EnumWords<E>::words)
            if (name == word) return value;
        std::vector<std::string_view> names;
        for (const auto& entry : EnumWords<E>::words)
            names.push_back(entry.first);
        throw ArgumentError(unknown_variant_text(word, names));
    }
    static void read(const nlohmann::json& v, E& out) {
        if (v.is_string()) {
            out = named(v.get_ref<const std::string&>());
            return;
        }
        if (!v.is_object()) refuse_type(v, expected);
        if (v.size() != 1) refuse_value(v, "map with a single key");
        const auto member = v.begin();
        out = named(member.key());
        if (!member.value().is_null()) refuse_type(member.value(), "unit variant");
    }
};

// The kinds a result column holds (storage/row.h).
template <class T>
concept ColumnValue = std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::int64_t>> ||
    std::is_same_v<T, std::optional<bool>> || std::is_same_v<T, std::optional<double>> ||
    std::is_same_v<T, std::optional<std::string>>;

// The result column a record field is read from, where the record is read from a row.
struct Column {
    std::string_view name;
};

// How a column of a field of type T is read to be written straight away: texts as views, without a copy.
template <class T> struct ColumnView { using type = T; };
template <> struct ColumnView<std::string> { using type = std::string_view; };
template <> struct ColumnView<std::optional<std::string>> { using type = std::optional<std::string_view>; };

// One table per record: its name and fields in declaration order, each with its JSON key, presence and member,
// and the result column where the record is read from a row. The same table reads the record from JSON and from a
// row, writes it (every field, in this order) and describes it.
template <class R> class RecordSpec {
  public:
    explicit RecordSpec(std::string name) : name_(std::move(name)) {}

    // Must be given; null only where the member's kind accepts it (an optional or a JSON document).
    template <class T> RecordSpec&& required(std::string key, T R::*member) && {
        add(std::move(key), Presence::required, member, [](R&) {});
        return std::move(*this);
    }

    // As above, and read from the named column by read_row.
    template <ColumnValue T> RecordSpec&& required(std::string key, T R::*member, Column column) && {
        add(std::move(key), Presence::required, member, [](R&) {});
        fields_.back().column = column.name;
        fields_.back().read_column = [member, name = std::string(column.name)](const storage::Row& row, R& r) {
            r.*member = storage::read_column<T>(row, name);
        };
        fields_.back().write_column = [](JsonWriter& w, const storage::Row& row, int position) {
            w.value(storage::read_column_at<typename ColumnView<T>::type>(row, position));
        };
        return std::move(*this);
    }

    // May be absent or null (none); in the array form the element must still be present.
    template <class T> RecordSpec&& optional(std::string key, std::optional<T> R::*member) && {
        add(std::move(key), Presence::optional, member, [member](R& r) { (r.*member).reset(); });
        return std::move(*this);
    }

    // Takes `fallback` when absent; when given, read by its kind (null only where the kind accepts it).
    template <class T, class D> RecordSpec&& defaulted(std::string key, T R::*member, D fallback) && {
        add(std::move(key), Presence::defaulted, member,
            [member, fallback = T(std::move(fallback))](R& r) { r.*member = fallback; });
        return std::move(*this);
    }

    const std::string& name() const { return name_; }
    std::size_t size() const { return fields_.size(); }

    R read(const nlohmann::json& value) const {
        const auto read_field = [](const Field& f, const nlohmann::json& v, R& r) { f.read(v, r); };
        if (value.is_object()) return read_object(value, read_field);
        if (value.is_array()) return read_array(value, read_field);
        refuse_type(value, "struct " + name_);
    }

    // As read, moving the fields' texts out of `value` (see take_into).
    R take(nlohmann::json& value) const {
        const auto take_field = [](const Field& f, nlohmann::json& v, R& r) { f.take(v, r); };
        if (value.is_object()) return read_object(value, take_field);
        if (value.is_array()) return read_array(value, take_field);
        refuse_type(value, "struct " + name_);
    }

    // The fields that have a column, from the current row of `row`; the others keep their defaults, for the
    // reader to fill. Throws storage::SqliteError for a missing column or a value of another storage type.
    R read_row(const storage::Row& row) const {
        R out{};
        for (const auto& field : fields_)
            if (field.read_column) field.read_column(row, out);
        return out;
    }

    // The position in `row` of every field's column, looked up once for write_row. Every field must have one.
    std::vector<int> column_positions(const storage::Row& row) const {
        std::vector<int> positions;
        for (const auto& field : fields_) {
            if (!field.write_column) throw std::logic_error("record " + name_ + " has a field without a column");
            positions.push_back(storage::column_position(row, field.column));
        }
        return positions;
    }

    // Writes the current row of `row` as write(read_row(row)) would, without building the record, so that a long
    // list goes from its rows straight into the reply. Throws storage::SqliteError as read_row does.
    void write_row(JsonWriter& w, const storage::Row& row, const std::vector<int>& positions) const {
        w.begin_object();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            w.key(fields_[i].key);
            fields_[i].write_column(w, row, positions[i]);
        }
        w.end_object();
    }

    void write(JsonWriter& w, const R& record) const {
        w.begin_object();
        for (const auto& field : fields_) {
            w.key(field.key);
            field.write(w, record);
        }
        w.end_object();
    }

    RecordShape shape() const {
        RecordShape out{name_, {}};
        for (const auto& field : fields_)
            out.fields.push_back(FieldShape{field.key, field.presence, field.type, field.column});
        return out;
    }

  private:
    struct Field {
        std::string key;
        Presence presence;
        std::function<void(const nlohmann::json&, R&)> read;
        std::function<void(nlohmann::json&, R&)> take;
        std::function<void(R&)> settle_absent;
        std::function<void(JsonWriter&, const R&)> write;
        TypeShape (*type)();
        std::string column = {};
        std::function<void(const storage::Row&, R&)> read_column = {};
        std::function<void(JsonWriter&, const storage::Row&, int)> write_column = {};
    };

    template <class T, class Absent> void add(std::string key, Presence presence, T R::*member, Absent absent) {
        fields_.push_back(Field{std::move(key), presence,
                                [member](const nlohmann::json& v, R& r) { ArgKind<T>::read(v, r.*member); },
                                [member](nlohmann::json& v, R& r) { take_into(v, r.*member); }, std::move(absent),
                                [member](JsonWriter& w, const R& r) { w.value(r.*member); }, &shape_of<T>});
    }

    // `Json` is the document, const or not, and `use` reads one field from one member of it.
    template <class Json, class Use> R read_object(Json& object, Use use) const {
        R out{};
        std::vector<bool> given(fields_.size(), false);
        // nlohmann keeps members in ascending byte order of their keys, the order in which they are judged.
        for (const auto& [key, member] : object.items()) {
            // Named again for the lambda: Clang before 16 cannot capture a structured binding.
            const auto it =
                std::find_if(fields_.begin(), fields_.end(), [&name = key](const Field& f) { return f.key == name; });
            if (it == fields_.end()) continue;
            use(*it, member, out);
            given[static_cast<std::size_t>(it - fields_.begin())] = true;
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (given[i]) continue;
            if (fields_[i].presence == Presence::required)
                throw ArgumentError("missing field `" + fields_[i].key + "`");
            fields_[i].settle_absent(out);
        }
        return out;
    }

    template <class Json, class Use> R read_array(Json& array, Use use) const {
        R out{};
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i < array.size()) {
                use(fields_[i], array[i], out);
            } else if (fields_[i].presence == Presence::defaulted) {
                fields_[i].settle_absent(out);
            } else {
                throw ArgumentError("invalid length " + std::to_string(i) + ", expected struct " + name_ + " with " +
                                    std::to_string(fields_.size()) + " elements");
            }
        }
        if (array.size() > fields_.size())
            throw ArgumentError("invalid length " + std::to_string(array.size()) +
                                ", expected fewer elements in array");
        return out;
    }

    std::string name_;
    std::vector<Field> fields_;
};

template <ArgumentRecord R> struct ArgKind<R> {
    static void read(const nlohmann::json& v, R& out) { out = R::record_spec().read(v); }
    static void take(nlohmann::json& v, R& out) { out = R::record_spec().take(v); }
};

template <ArgumentRecord R> RecordShape record_shape_of() {
    return R::record_spec().shape();
}

template <class T> TypeShape shape_of() {
    using Kind = TypeShape::Kind;
    if constexpr (std::is_same_v<T, bool>) {
        return {.kind = Kind::boolean};
    } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, Count>) {
        return {.kind = Kind::integer};
    } else if constexpr (std::is_floating_point_v<T>) {
        return {.kind = Kind::real};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return {.kind = Kind::text};
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return {.kind = Kind::json};
    } else if constexpr (IsOptional<T>::value) {
        return {.kind = Kind::optional, .of = {shape_of<typename T::value_type>()}};
    } else if constexpr (IsVector<T>::value) {
        return {.kind = Kind::list, .of = {shape_of<typename T::value_type>()}};
    } else if constexpr (IsTextMap<T>::value) {
        return {.kind = Kind::map, .of = {shape_of<typename T::mapped_type>()}};
    } else if constexpr (ArgumentEnum<T>) {
        TypeShape out{.kind = Kind::words};
        for (const auto& entry : EnumWords<T>::words)
            out.words.push_back(entry.first);
        return out;
    } else {
        static_assert(ArgumentRecord<T>, "a record field of a kind the contract cannot describe");
        return {.kind = Kind::record, .record_name = T::record_spec().name(), .record = &record_shape_of<T>};
    }
}

} // namespace quill::commands
