// The program's own icons, drawn in icons/ and embedded at build time: the application icon in three sizes and
// the tray's idle and busy images.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace quill::shell::desktop {

// The icon name of the application in the desktop entry and the hicolor theme.
inline constexpr std::string_view kApplicationIconName = "com.quillstone.desktop";
inline constexpr std::string_view kTrayIdleIconName = "quillstone-tray-idle";
inline constexpr std::string_view kTrayBusyIconName = "quillstone-tray-busy";

// One PNG image.
struct IconImage {
    std::string_view name;
    int size = 0; // pixels, square
    std::span<const unsigned char> png;
};

// Every embedded image, the application icon from the smallest size up.
std::span<const IconImage> embedded_icons();

// The largest embedded image of that name; an empty image when there is none.
IconImage find_icon(std::string_view name);

// Writes each icon's largest image into `folder` as "<name>.png", so that a tray host or a notification service,
// which take icons by name or by file, can show them. Throws std::runtime_error when the folder cannot be written.
void write_icon_files(const std::filesystem::path& folder);

// This process's icon folder: a private folder under the user's runtime folder (else the cache folder), written
// on first use. Empty when it cannot be written; the caller goes on without its icons then.
const std::filesystem::path& icon_folder();

} // namespace quill::shell::desktop
