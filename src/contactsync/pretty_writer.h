// The one text layout of every contact-sync file: each member and element on its own line, two spaces per level,
// an empty array or object as [] or {} in place, no line break after the last brace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quill::contactsync {

class PrettyWriter {
  public:
    explicit PrettyWriter(std::string& out) : out_(out) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    // Escaped as JSON requires; invalid UTF-8 sequences become U+FFFD.
    void text(std::string_view value);
    // A free-form value, objects with their keys in byte order.
    void document(const nlohmann::json& value);
    // Starts a value whose text follows as `out` grows: a value this writer laid out before at the same depth,
    // copied as it stands.
    void begin_laid_out_value() { begin_value(); }

  private:
    void open(char bracket);
    void close(char bracket);
    // Starts a value: after a key it follows on the same line, in an array it takes a line of its own.
    void begin_value();
    void new_line();

    std::string& out_;
    // One entry per open container: whether it has a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

} // namespace quill::contactsync
