// The failure sentences of export files: each writing step names itself, and the cause follows it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/errors.h"
#include "core/export_paths.h"
#include "core/file_output.h"

namespace quill::core {

// Runs one writing step; a failure (the CSV writer's std::runtime_error, the pending file's std::system_error)
// becomes `sentence` followed by its text.
template <class Step> void export_step(std::string_view sentence, Step run) {
    try {
        run();
    } catch (const std::runtime_error& e) {
        throw commands::UserError(std::string(sentence) + e.what());
    }
}

// The file an export writes, beside its destination until committed; a failure to make it is `sentence` followed
// by the system's cause. The caller writes, then commits under its finishing sentence:
//
//   auto file = core::create_export_file(destination, "Unable to create the SMTP export: ");
//   core::CsvWriter writer(file.stream(), ',');
//   ...
//   core::export_step("Unable to finish the SMTP export: ", [&] { writer.flush(); file.commit(); });
inline PendingFile create_export_file(const ExportDestination& destination, std::string_view sentence) {
    try {
        return PendingFile(destination.path, destination.reserved);
    } catch (const std::system_error& e) {
        throw commands::UserError(std::string(sentence) + e.code().message());
    }
}

} // namespace quill::core
