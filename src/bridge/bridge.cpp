/*
 * Starts the first rate window when the shared state is built, and defines the destructor where
 * BridgeServer is included, as its unique_ptr requires.
 */
#include "bridge/bridge.h"

#include "bridge/bridge_server.h"

namespace quill::bridge {

Bridge::Bridge(std::filesystem::path database, std::unique_ptr<BridgeSecretStore> store, MonotonicClock monotonic_clock)
    : database_path(std::move(database)), secret_store(std::move(store)), clock(std::move(monotonic_clock)) {
    request_window.window_started_at = clock();
}

Bridge::~Bridge() = default;

} // namespace quill::bridge
