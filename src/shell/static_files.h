// The front end's files, built into the program.
#pragma once

#include <span>
#include <string_view>

namespace quill::shell {

struct EmbeddedFile {
    std::string_view path; // as requested, e.g. "/index.html"
    std::string_view content;
    std::string_view content_type;
};

// The table made at build time from the built front end (or the start page when there is none).
std::span<const EmbeddedFile> embedded_files();

// The file served for a request path; "/" is "/index.html". nullptr when there is none.
const EmbeddedFile* find_embedded_file(std::string_view path);

// The page's content security policy.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; img-src 'self' data: blob: https: http:; frame-src 'self' data: blob:; "
    "object-src 'none'; style-src 'self' 'unsafe-inline'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'";

} // namespace quill::shell
