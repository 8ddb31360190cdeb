// Passwords and integration keys, kept in the platform credential store behind a process-wide cache.
//
// The free functions work on the process's current `Credentials`, which talk to the Secret Service unless a test
// (or start-up code) installs others. Every failure is a `CredentialError` carrying one English sentence.
#pragma once

#include "commands/errors.h"
#include "secrets/credential_store.h"
#include "secrets/secret_cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quill::secrets {

inline constexpr std::string_view kSmtpService = "com.quillstone.desktop.smtp";
inline constexpr std::string_view kImapService = "com.quillstone.desktop.imap";
inline constexpr std::string_view kIntegrationsService = "com.quillstone.desktop.integrations";
// Kept by the email bridge through the store directly, outside the cache.
inline constexpr std::string_view kEmailBridgeService = "com.quillstone.desktop.email-bridge";
inline constexpr std::string_view kEmailBridgeUser = "switch-v2";

inline constexpr std::string_view kAiApiKeyUser = "ai-api-key";
inline constexpr std::string_view kGoogleAnalyticsUser = "google-analytics-service-account";

class CredentialError : public commands::UserError {
  public:
    using commands::UserError::UserError;
};

std::string smtp_user_name(std::int64_t account_id);
std::string imap_user_name(std::int64_t account_id);

struct CredentialKind;

// One store with its three caches. Safe to use from any thread.
class Credentials {
  public:
    explicit Credentials(std::shared_ptr<CredentialStore> store);

    std::string read_smtp_password(std::int64_t account_id);
    void store_smtp_password(std::int64_t account_id, std::string_view password);
    void delete_smtp_password(std::int64_t account_id);

    std::string read_imap_password(std::int64_t account_id);
    void store_imap_password(std::int64_t account_id, std::string_view password);
    void delete_imap_password(std::int64_t account_id);

    std::string read_integration_credential(std::string_view user);
    void store_integration_credential(std::string_view user, std::string_view secret);
    void delete_integration_credential(std::string_view user);
    // Asks the store every time; never an error.
    bool integration_credential_status(std::string_view user);

    const std::shared_ptr<CredentialStore>& store() const { return store_; }

  private:
    std::string read(const CredentialKind& kind, const std::string& user);
    void write(const CredentialKind& kind, const std::string& user, std::string_view secret);
    void remove(const CredentialKind& kind, const std::string& user);
    std::unique_ptr<CredentialEntry> open(const CredentialKind& kind, const std::string& user);
    KindCache& cache_of(const CredentialKind& kind);

    std::shared_ptr<CredentialStore> store_;
    SecretCache cache_;
};

// The process's current credentials; created on first use over the Secret Service.
std::shared_ptr<Credentials> current_credentials();
// Makes `credentials` current and answers the ones it replaces (null when none had been created yet).
std::shared_ptr<Credentials> install_credentials(std::shared_ptr<Credentials> credentials);
// The store behind the current credentials, for entries kept outside the cache (the email bridge's).
std::shared_ptr<CredentialStore> credential_store();

// Installs fresh credentials (empty caches) over `store` for as long as it lives, then puts the earlier ones back.
class ScopedCredentialStore {
  public:
    explicit ScopedCredentialStore(std::shared_ptr<CredentialStore> store);
    ~ScopedCredentialStore();
    ScopedCredentialStore(const ScopedCredentialStore&) = delete;
    ScopedCredentialStore& operator=(const ScopedCredentialStore&) = delete;

  private:
    std::shared_ptr<Credentials> previous_;
};

std::string read_smtp_password(std::int64_t account_id);
void store_smtp_password(std::int64_t account_id, std::string_view password);
void delete_smtp_password(std::int64_t account_id);
std::string read_imap_password(std::int64_t account_id);
void store_imap_password(std::int64_t account_id, std::string_view password);
void delete_imap_password(std::int64_t account_id);
std::string read_integration_credential(std::string_view user);
void store_integration_credential(std::string_view user, std::string_view secret);
void delete_integration_credential(std::string_view user);
bool integration_credential_status(std::string_view user);

} // namespace quill::secrets
