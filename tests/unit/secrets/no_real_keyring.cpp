// Points this test program's session bus at a socket that does not exist, so no test can reach a real keyring,
// even by accident through the default Secret Service store.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kIsolated = [] {
    auto missing = std::filesystem::temp_directory_path() / "quill-unit-no-bus" / "bus";
    std::string address = "unix:path=" + missing.string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

} // namespace
