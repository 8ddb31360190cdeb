#include "records/runtime_results.h"

#include "commands/json_writer.h"

namespace quill::records {

void write_json(commands::JsonWriter& w, const RuntimeStatus& status) {
    w.begin_object();
    w.field("appVersion", status.app_version);
    w.field("platform", status.platform);
    w.field("architecture", status.architecture);
    w.field("dataPath", status.data_path);
    w.end_object();
}

} // namespace quill::records
