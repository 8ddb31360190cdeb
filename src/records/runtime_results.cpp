/*
 * Describes the status record once as a table of JSON keys and members, and writes a record by
 * handing it to that table.
 */
#include "records/runtime_results.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"

namespace quill::records {

const commands::RecordSpec<RuntimeStatus>& RuntimeStatus::record_spec() {
    using R = RuntimeStatus;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const auto spec = commands::RecordSpec<R>("RuntimeStatus")
                                 .required("appVersion", &R::app_version)
                                 .required("platform", &R::platform)
                                 .required("architecture", &R::architecture)
                                 .required("dataPath", &R::data_path);
    return spec;
}

void write_json(commands::JsonWriter& w, const RuntimeStatus& r) {
    RuntimeStatus::record_spec().write(w, r);
}

} // namespace quill::records
