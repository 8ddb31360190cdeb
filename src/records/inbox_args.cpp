/*
 * Describes how the JSON argument for changing one stored message maps onto its struct, as a table
 * built on first use.
 */
#include "records/inbox_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

// An absent key leaves its std::optional empty, which keeps "not given" apart from false: isRead
// set to false is a change.
const commands::RecordSpec<UpdateIncomingEmailInput>& UpdateIncomingEmailInput::record_spec() {
    using R = UpdateIncomingEmailInput;
    static const auto spec = commands::RecordSpec<R>("UpdateIncomingEmailInput")
                                 .required("emailId", &R::email_id)
                                 .optional("isRead", &R::is_read)
                                 .optional("isStarred", &R::is_starred)
                                 .optional("localFolder", &R::local_folder)
                                 .optional("isImportant", &R::is_important)
                                 .optional("isPinned", &R::is_pinned);
    return spec;
}

} // namespace quill::records
