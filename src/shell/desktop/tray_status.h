// The tray icon's texts for the sending count it is shown (core::TrayStatus).
#pragma once

#include <cstdint>
#include <string>

#include "core/tray_status.h"

namespace quill::shell::desktop {

// The tray's tooltip while no campaign is sending, and while at least one is.
inline constexpr const char* kTrayIdleTitle = "Quillstone";
inline constexpr const char* kTraySendingTitle = "Quillstone · Sending campaign";

// The tray's tooltip for a count of sending campaigns.
inline std::string tray_title(std::int64_t sending_count) {
    return sending_count > 0 ? kTraySendingTitle : kTrayIdleTitle;
}

} // namespace quill::shell::desktop
