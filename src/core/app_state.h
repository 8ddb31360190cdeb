// The shared application state handed to commands and background loops.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace quill::delivery {
class WorkerRegistry;
}

namespace quill::core {

struct AppState {
    // Every operation opens its own connection on this file.
    std::filesystem::path database_path;
    // Start time, RFC 3339 UTC.
    std::string launched_at;
    // The campaign worker registry (owned by the delivery subsystem); shared by every clone of the state.
    std::shared_ptr<delivery::WorkerRegistry> running_campaigns;
    std::shared_ptr<std::atomic<std::int64_t>> sending_campaign_count = std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace quill::core
