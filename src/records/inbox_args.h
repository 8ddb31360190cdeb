// Argument records of the local inbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill::commands {
template <class R> class RecordSpec;
}

namespace quill::records {

// The argument `input` of `update_incoming_email`: every flag left none stays as it is.
struct UpdateIncomingEmailInput {
    std::int64_t email_id = 0;
    std::optional<bool> is_read;
    std::optional<bool> is_starred;
    std::optional<std::string> local_folder;
    std::optional<bool> is_important;
    std::optional<bool> is_pinned;

    static const commands::RecordSpec<UpdateIncomingEmailInput>& record_spec();
};

} // namespace quill::records
