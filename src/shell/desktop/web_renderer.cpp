/*
 * Looks for a render node by file name and settles one environment variable from the result.
 */
#include "shell/desktop/web_renderer.h"

#include <cstdlib>
#include <system_error>

namespace quill::shell::desktop {

// A missing or unreadable folder sets error, which ends the loop and counts as no node.
bool has_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

void choose_web_renderer(const std::filesystem::path& dri_folder) {
    if (std::getenv(kDmabufSwitch) || has_render_node(dri_folder)) return;
    ::setenv(kDmabufSwitch, "1", 0);
}

} // namespace quill::shell::desktop
