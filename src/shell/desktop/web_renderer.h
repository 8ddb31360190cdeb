// How the web view draws. WebKitGTK draws through DMA-BUF buffers of a GPU render node. Where there is none (a
// virtual display, a machine without a GPU) its fallback costs seconds of white window at every start, so the
// shared-memory renderer is chosen instead, unless the user has chosen through WEBKIT_DISABLE_DMABUF_RENDERER.
// Until the page paints, the view shows the page's own background colour rather than white.
#pragma once

#include <filesystem>

namespace quill::shell::desktop {

inline constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The page's background (--page-bg of its style sheet) in the light and the dark theme.
inline constexpr const char* kLightPageBackground = "#fff";
inline constexpr const char* kDarkPageBackground = "#15111c";

// Whether the folder holds a render node (renderD*).
bool has_render_node(const std::filesystem::path& dri_folder);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when there is no render node and the variable is not set. Call before any
// thread starts and before GTK does.
void choose_web_renderer(const std::filesystem::path& dri_folder = "/dev/dri");

} // namespace quill::shell::desktop
