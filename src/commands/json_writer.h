// Result writer: turns result records into the compact JSON text that the front end receives.
//
// Records are written field by field in declaration order; maps and free-form documents are written with their
// keys in ascending byte order; real numbers always keep a fraction and non-finite ones become null. A record
// type takes part by providing `void write_json(JsonWriter&, const Record&)` next to its definition.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quill::commands {

// A count the program computes itself: written as unsigned digits. Plain integer fields use std::int64_t.
struct Count {
    std::uint64_t value = 0;
};

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void null();
    void text(std::string_view value);
    void integer(std::int64_t value);
    void count(std::uint64_t value);
    void real(double value);
    void boolean(bool value);
    // A free-form document: objects at every depth are written with sorted keys.
    void document(const nlohmann::json& value);

    // Writes any supported value: texts, integers, counts, reals, booleans, optionals (null when empty),
    // lists, maps keyed by text, documents and records with a write_json overload.
    template <class T> void value(const T& v);

    template <class T> void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

  private:
    void separate();

    std::string& out_;
    // One entry per open object or array: whether a member has been written yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsTextMap : std::false_type {};
template <class T, class C, class A> struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};

// A type written by its own write_json overload.
template <class T>
struct IsRecord : std::bool_constant<std::is_class_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
                                     !std::is_same_v<T, nlohmann::json> && !std::is_same_v<T, Count> &&
                                     !IsOptional<T>::value && !IsVector<T>::value && !IsTextMap<T>::value> {};

// The word an enumeration is read as (EnumWords, defined with the argument kinds in commands/arg_reader.h).
template <class E> std::string_view enum_word(E value);

// Bytes reserved per record of a list; a guess on the low side, as the writer grows the text where it is short.
inline constexpr std::size_t kRecordReserve = 256;

template <class T> void JsonWriter::value(const T& v) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        document(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        boolean(v);
    } else if constexpr (std::is_same_v<T, Count>) {
        count(v.value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        integer(v);
    } else if constexpr (std::is_integral_v<T>) {
        count(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        real(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        text(v);
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        null();
    } else if constexpr (IsOptional<T>::value) {
        if (v)
            value(*v);
        else
            null();
    } else if constexpr (IsVector<T>::value) {
        begin_array();
        for (const auto& element : v)
            value(element);
        end_array();
    } else if constexpr (IsTextMap<T>::value) {
        // std::map<std::string, ...> already iterates in byte order of its keys.
        begin_object();
        for (const auto& [k, element] : v)
            field(k, element);
        end_object();
    } else if constexpr (std::is_enum_v<T>) {
        text(enum_word(v));
    } else if constexpr (requires { write_json(*this, v); }) {
        write_json(*this, v);
    } else {
        // A record known only by its spec (commands/arg_reader.h), such as an argument record held by another.
        T::record_spec().write(*this, v);
    }
}

// A reply already written as JSON text, for a long list that is written row by row as it is read instead of being
// gathered into records first; the binder answers it unchanged.
struct JsonText {
    std::string text;
};

// Writes one value as a complete JSON text (the reply body of a command).
template <class T> std::string to_json_text(const T& v) {
    std::string out;
    out.reserve(128);
    // A page of records starts near its final size instead of growing through a dozen copies.
    if constexpr (IsVector<T>::value) {
        if constexpr (IsRecord<typename T::value_type>::value) out.reserve(128 + v.size() * kRecordReserve);
    }
    JsonWriter w(out);
    w.value(v);
    return out;
}

// The shortest text that reads back to the same double, laid out as the result rules say
// (plain notation from 1e-5 up to below 1e16, with ".0" on whole values; exponent form otherwise).
std::string format_real(double value);

// Appends text with every invalid UTF-8 sequence replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view text);

} // namespace quill::commands
