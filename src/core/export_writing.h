// The failure sentences of export files: each writing step names itself, and the cause follows it.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/errors.h"

namespace quill::core {

// The system's text for the file operation that just failed (errno cleared before it was tried).
inline std::string last_file_error() {
    return errno ? std::strerror(errno) : "the file could not be written";
}

// Runs one writing step; a failure (the CSV writer's std::runtime_error) becomes `sentence` followed by its text.
template <class Step> void export_step(std::string_view sentence, Step run) {
    try {
        run();
    } catch (const std::runtime_error& e) {
        throw commands::UserError(std::string(sentence) + e.what());
    }
}

} // namespace quill::core
