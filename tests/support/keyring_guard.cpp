// Linked into every test program that starts no keyring of its own, so that no test reaches the keyring, the
// session bus or the runtime folder of whoever runs it. The session bus is pointed at a path that can never exist,
// and the process's credentials are a store that fails the test asking it: a test whose code keeps or looks up
// secrets gives it a MemoryCredentialStore through secrets::ScopedCredentialStore. The tests run with an empty
// runtime folder of the program's own, which must be empty again at the end: a test that needs one makes its own.
#include "secrets/credentials.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "temp_folder.h"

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

// Made only once tests run, so that a probe program linked with the guard leaves no folder behind. Without it, code
// under test that prepares its folders there (a handed-over sibling request) would do so in the caller's runtime
// folder, or in the shared temporary folder where there is none.
class PrivateRuntimeFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_.emplace("runtime");
        ::setenv("XDG_RUNTIME_DIR", folder_->path().c_str(), 1);
    }
    void TearDown() override {
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(folder_->path()))
            left += (left.empty() ? "" : ", ") + entry.path().filename().string();
        if (!left.empty())
            ADD_FAILURE() << "These tests left " << left << " in the runtime folder (XDG_RUNTIME_DIR) that stands "
                          << "for the one of whoever runs them; a test that needs a runtime folder makes its own.";
        folder_.reset();
    }

  private:
    std::optional<TempFolder> folder_;
};

const bool kGuarded = [] {
    // /dev/null is no folder, so nothing can ever listen under it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/quill-no-session-bus", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    secrets::install_credentials(std::make_shared<secrets::Credentials>(std::make_shared<RefusingStore>()));
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);
    return true;
}();

} // namespace
} // namespace quill::testing
