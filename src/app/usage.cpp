/*
 * Supplies the texts for the help and version flags, each ending in a newline so they can be
 * printed as they are.
 */
#include "app/usage.h"

#include "version.h"

namespace quill::app {

// The view refers to a string literal, which lasts for the whole run, so no copy is needed. The
// flags are spelled out here separately from the matching code in launch_args, so a renamed flag
// has to be changed in both.
std::string_view usage_text() {
    return "Usage: quillstone [--hidden] [--headless] [--vantrell-integration FILE]\n"
           "       quillstone --help | --version\n"
           "Quillstone runs consent-based bulk e-mail campaigns from this computer.\n"
           "\n"
           "  --hidden                     start or stay with the window hidden\n"
           "  --headless                   run without a window; print the page's address\n"
           "  --vantrell-integration FILE  answer a sibling product's request, then end\n"
           "  -h, --help                   print this help and end\n"
           "  -V, --version                print the version and end\n"
           "\n"
           "Any other argument is ignored. A second start hands its arguments to the\n"
           "running program. See quillstone(1) for folders, environment and exit statuses.\n";
}

std::string version_text() {
    return "Quillstone " + std::string(kAppVersion) + "\n";
}

} // namespace quill::app
