// What "--help" and "--version" print. The manual page (data/quillstone.1.in) describes the same arguments.
#pragma once

#include <string>
#include <string_view>

namespace quill::app {

std::string_view usage_text();

// "Quillstone" and the project version, on one line.
std::string version_text();

} // namespace quill::app
