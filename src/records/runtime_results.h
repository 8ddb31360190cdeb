// The result record of `runtime_status`: which build this is and where its data lives.
#pragma once

#include <string>

namespace quill::commands {
class JsonWriter;
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

struct RuntimeStatus {
    std::string app_version;
    std::string platform;
    std::string architecture;
    std::string data_path;

    static const commands::RecordSpec<RuntimeStatus>& record_spec();
};

void write_json(commands::JsonWriter& w, const RuntimeStatus& status);

} // namespace quill::records
