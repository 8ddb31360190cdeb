// The platform credential store as this program needs it: generic entries named by a service and a user name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quill::secrets {

enum class StoreStatus {
    ok,
    no_entry, // the store holds no entry of that name
    failed,   // anything else; the outcome's text describes it
};

struct StoreOutcome {
    StoreStatus status = StoreStatus::ok;
    // The secret after a successful read; the store's description after a failure; empty otherwise.
    std::string text;

    static StoreOutcome success(std::string secret = {}) { return {StoreStatus::ok, std::move(secret)}; }
    static StoreOutcome missing() { return {StoreStatus::no_entry, {}}; }
    static StoreOutcome failure(std::string description) { return {StoreStatus::failed, std::move(description)}; }
};

// One opened entry. Calls block until the store has answered.
class CredentialEntry {
  public:
    virtual ~CredentialEntry() = default;
    virtual StoreOutcome read_secret() = 0;
    // Creates the entry or replaces its secret.
    virtual StoreOutcome write_secret(std::string_view secret) = 0;
    virtual StoreOutcome delete_entry() = 0;
};

struct OpenOutcome {
    std::unique_ptr<CredentialEntry> entry; // null when opening failed
    std::string error;                      // the store's description of that failure
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual OpenOutcome open_entry(std::string_view service, std::string_view user) = 0;
};

// The Secret Service of the desktop session (GNOME Keyring, KWallet), reached through libsecret on first use.
std::shared_ptr<CredentialStore> make_secret_service_store();

} // namespace quill::secrets
