/*
 * Scans the embedded table for an exact path match and returns a pointer into it.
 */
#include "shell/static_files.h"

namespace quill::shell {

const EmbeddedFile* find_embedded_file(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const EmbeddedFile& file : embedded_files())
        if (file.path == path) return &file;
    return nullptr;
}

} // namespace quill::shell
