// Linked into every test program that starts no keyring of its own, so that no test reaches the keyring or the
// session bus of whoever runs it. The session bus is pointed at a path that can never exist, and the process's
// credentials are a store that fails the test asking it: a test whose code keeps or looks up secrets gives it a
// MemoryCredentialStore through secrets::ScopedCredentialStore.
#include "secrets/credentials.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace quill::testing {
namespace {

class RefusingStore : public secrets::CredentialStore {
  public:
    secrets::OpenOutcome open_entry(std::string_view service, std::string_view user) override {
        const std::string sentence = "This test reached for the Secret Service of whoever runs it (entry " +
                                     std::string(service) + " / " + std::string(user) +
                                     "); give it a MemoryCredentialStore through secrets::ScopedCredentialStore.";
        // Outside a running test (a probe program, a thread that outlived its test) there is no test to fail.
        if (!::testing::UnitTest::GetInstance()->current_test_info()) {
            std::fprintf(stderr, "%s\n", sentence.c_str());
            std::abort();
        }
        ADD_FAILURE() << sentence;
        return {nullptr, "this test has no credential store"};
    }
};

const bool kGuarded = [] {
    // /dev/null is no folder, so nothing can ever listen under it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/quill-no-session-bus", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    secrets::install_credentials(std::make_shared<secrets::Credentials>(std::make_shared<RefusingStore>()));
    return true;
}();

} // namespace
} // namespace quill::testing
