/*
 * Ties the JSON keys of an AI writing request to its record, with two keys that may be left out.
 */
#include "records/ai_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

const commands::RecordSpec<AiEmailInput>& AiEmailInput::record_spec() {
    using R = AiEmailInput;
    // currentHtml may be absent, since a request need not have earlier content.
    static const auto spec = commands::RecordSpec<R>("AiEmailInput")
                                 .required("instruction", &R::instruction)
                                 .optional("currentHtml", &R::current_html)
                                 .required("mode", &R::mode)
                                 .optional("outputFormat", &R::output_format);
    return spec;
}

} // namespace quill::records
