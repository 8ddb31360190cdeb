// Where the web view may go: the program's page stays on the UI server's origin; a link to another site opens in
// the user's browser, never inside the window.
#pragma once

#include <string>
#include <string_view>

namespace quill::shell::desktop {

// "scheme://host[:port]" of an absolute address; empty when it has none.
std::string origin_of(std::string_view url);

enum class NavigationVerdict {
    load,         // stays in the web view
    open_outside, // refused here; handed to the desktop's browser
    refuse,       // refused without a trace
};

// `origin` is the page's own; `new_window` marks a target=_blank link or window.open (the window has no second
// view, so those never load here); `by_user` marks a clicked link or an action of the user's.
NavigationVerdict decide_navigation(std::string_view origin, std::string_view uri, bool new_window, bool by_user);

} // namespace quill::shell::desktop
