// The guard that every test program without a keyring of its own links (tests/support/keyring_guard.cpp): a test
// that reaches the process's default credentials fails, whichever way it asks, until it installs a store.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "secrets/credentials.h"
#include "secrets/memory_store.h"

namespace quill::secrets {
namespace {

constexpr const char* kTripped = "This test reached for the Secret Service of whoever runs it";

TEST(KeyringGuard, FailsATestThatAsksTheDefaultStoreUntilItInstallsOne) {
    EXPECT_NONFATAL_FAILURE(integration_credential_status(kAiApiKeyUser), kTripped);
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(read_smtp_password(3), CredentialError), kTripped);
    EXPECT_NONFATAL_FAILURE(credential_store()->open_entry(kEmailBridgeService, kEmailBridgeUser), kTripped);
    {
        ScopedCredentialStore memory(std::make_shared<MemoryCredentialStore>());
        store_integration_credential(kAiApiKeyUser, "sk-test");
        EXPECT_TRUE(integration_credential_status(kAiApiKeyUser));
    }
    EXPECT_NONFATAL_FAILURE(integration_credential_status(kAiApiKeyUser), kTripped);
}

} // namespace
} // namespace quill::secrets
