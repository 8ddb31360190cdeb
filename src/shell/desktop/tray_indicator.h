// The tray's indicator, made without the library's fallback icon.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

namespace quill::shell::desktop {

// An application-status indicator that shows itself only through a StatusNotifier host. Without one, the library
// would make a GtkStatusIcon after a timer, and its update of that icon (Debian's 0.5.92) reads past the end of
// the icon theme's search-path array whenever an icon theme path is set, as ours is: memory it does not own, a
// crash under AddressSanitizer. The program already goes on without a tray when no host exists, so the fallback
// makes nothing. Owned by the caller (g_object_unref).
AppIndicator* make_tray_indicator(const char* id, const char* icon_name);

} // namespace quill::shell::desktop
