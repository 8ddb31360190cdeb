// Reading JSON text into values, with the limits that untrusted text needs.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quill::commands {

inline constexpr int kMaxJsonDepth = 128;

struct JsonParseOptions {
    // Command calls keep the last value of a repeated key; answers from servers and peers refuse them.
    bool refuse_duplicate_keys = false;
    // A leading byte-order mark is refused unless allowed.
    bool allow_bom = false;
    int max_depth = kMaxJsonDepth;
};

class JsonParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses one complete JSON text; throws JsonParseError with an English description of the first fault.
nlohmann::json parse_json(std::string_view text, const JsonParseOptions& options = {});

} // namespace quill::commands
