// The name under which a received attachment is offered for saving.
#pragma once

#include <string>
#include <string_view>

namespace quill::inbox {

// The stored file name as answered: its last path component (after the last "/" or backslash), without control
// and bidirectional-override characters and trimmed, or "attachment" when that leaves nothing, so a name from a
// foreign mail client never carries folders into a save path nor disguises its extension.
std::string attachment_display_name(std::string_view stored_name);

} // namespace quill::inbox
