// The result record of `runtime_status`: which build this is and where its data lives.
#pragma once

#include <string>

namespace quill::commands {
class JsonWriter;
}

namespace quill::records {

struct RuntimeStatus {
    std::string app_version;
    std::string platform;
    std::string architecture;
    std::string data_path;
};

void write_json(commands::JsonWriter& w, const RuntimeStatus& status);

} // namespace quill::records
