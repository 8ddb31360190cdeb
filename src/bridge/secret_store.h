// The bridge's entries in the credential store: the Bootstrap under "switch-v2" and one token secret per grant,
// all under the service "com.quillstone.desktop.email-bridge". On Linux they are Secret Service items with the
// attributes `service` and `username`, so a sibling product running as the same user reads the Bootstrap with
//   secret-tool lookup service com.quillstone.desktop.email-bridge username switch-v2
#pragma once

#include <string>
#include <string_view>

namespace quill::bridge {

// Every operation throws BridgeError with its code.
class BridgeSecretStore {
  public:
    virtual ~BridgeSecretStore() = default;
    // "quil.authorization" when the entry cannot be read, a missing one included.
    virtual std::string load_secret(std::string_view key) = 0;
    // Creates or replaces the entry; "quil.credential" on failure.
    virtual void save_secret(std::string_view key, std::string_view value) = 0;
    // A missing entry is no failure; any other gives "quil.credential".
    virtual void delete_secret(std::string_view key) = 0;
};

// Works on the store behind the program's credentials (secrets::credential_store()) directly, without the cache
// that keeps the account passwords; it holds nothing of its own.
class CredentialManagerSecretStore : public BridgeSecretStore {
  public:
    std::string load_secret(std::string_view key) override;
    void save_secret(std::string_view key, std::string_view value) override;
    void delete_secret(std::string_view key) override;
};

} // namespace quill::bridge
