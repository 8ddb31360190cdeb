/*
 * Serves reads, writes and deletions of secrets through a cache in front of the credential store.
 * Each such operation pairs a constant descriptor (service, cache, error sentences) with a user
 * name and runs the shared read, write or remove. The cache changes only after the store has
 * answered without a failure. The free functions forward to one process-wide instance, which is
 * created on demand and can be swapped under a mutex.
 */
#include "secrets/credentials.h"

#include <mutex>

namespace quill::secrets {

// Holds all that differs between the kinds, so read, write and remove are written once. `missing`
// is a whole sentence; the three failure texts end in ": " because the store's description is
// appended to them.
struct CredentialKind {
    std::string_view service;
    // A pointer to member, so one constant descriptor serves every Credentials object; cache_of
    // applies it to that object's own caches.
    KindCache SecretCache::*cache;
    std::string_view missing;
    std::string_view read_failure;
    std::string_view write_failure;
    std::string_view delete_failure;
};

namespace {

constexpr std::string_view kOpenFailure = "Unable to access the operating-system credential store: ";

const CredentialKind kSmtp{kSmtpService,
                           &SecretCache::smtp,
                           "The SMTP password has not been configured.",
                           "Unable to read the protected SMTP password: ",
                           "Unable to protect the SMTP password: ",
                           "Unable to remove the protected SMTP password: "};

const CredentialKind kImap{kImapService,
                           &SecretCache::imap,
                           "The IMAP password has not been configured.",
                           "Unable to read the protected IMAP password: ",
                           "Unable to protect the IMAP password: ",
                           "Unable to remove the protected IMAP password: "};

const CredentialKind kIntegration{kIntegrationsService,
                                  &SecretCache::integrations,
                                  "The integration credential has not been configured.",
                                  "Unable to read the protected integration credential: ",
                                  "Unable to protect the integration credential: ",
                                  "Unable to remove the protected integration credential: "};

// Joins prefix and description into one sentence, for instance "Unable to read the protected SMTP
// password: the keyring that holds it is locked; unlock the keyring and try again."
[[noreturn]] void fail(std::string_view prefix, const std::string& description) {
    throw CredentialError(std::string(prefix) + description);
}

} // namespace

// Account 7 becomes "smtp-account-7". The result is the key in the store as well as in the cache,
// so a changed format would no longer find passwords saved earlier.
std::string smtp_user_name(std::int64_t account_id) {
    return "smtp-account-" + std::to_string(account_id);
}
std::string imap_user_name(std::int64_t account_id) {
    return "imap-account-" + std::to_string(account_id);
}

Credentials::Credentials(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

KindCache& Credentials::cache_of(const CredentialKind& kind) {
    return cache_.*kind.cache;
}

// Throws rather than returning null, so callers may dereference the result at once.
std::unique_ptr<CredentialEntry> Credentials::open(const CredentialKind& kind, const std::string& user) {
    OpenOutcome opened = store_->open_entry(kind.service, user);
    if (!opened.entry) fail(kOpenFailure, opened.error);
    // The move must be spelled out: `entry` is a member of a local, which a return statement does
    // not move by itself, and a unique_ptr cannot be copied.
    return std::move(opened.entry);
}

// Asks the store only when the cache knows nothing of the name. Both a secret and a confirmed
// absence are remembered; a failure is not, so a read after the keyring has been unlocked reaches
// the store again.
std::string Credentials::read(const CredentialKind& kind, const std::string& user) {
    CachedSecret cached = secret_cache_get(cache_of(kind), user);
    if (cached.state == CachedSecret::State::secret) return std::move(cached.secret);
    // A known absence is answered without the store, and holds for this object until write records
    // a secret under the name.
    if (cached.state == CachedSecret::State::missing) throw CredentialError(std::string(kind.missing));

    StoreOutcome outcome = open(kind, user)->read_secret();
    switch (outcome.status) {
    case StoreStatus::ok:
        // The cache must take its copy before the next line moves the text out to the caller; in
        // the other order it would keep a moved-from string.
        secret_cache_put(cache_of(kind), user, outcome.text);
        return std::move(outcome.text);
    case StoreStatus::no_entry:
        secret_cache_put(cache_of(kind), user, std::nullopt);
        throw CredentialError(std::string(kind.missing));
    case StoreStatus::failed:
        break;
    }
    fail(kind.read_failure, outcome.text);
}

// The store comes first: if it refuses, the exception leaves the cached value as it was. Any
// status but ok counts as a refusal.
void Credentials::write(const CredentialKind& kind, const std::string& user, std::string_view secret) {
    StoreOutcome outcome = open(kind, user)->write_secret(secret);
    if (outcome.status != StoreStatus::ok) fail(kind.write_failure, outcome.text);
    secret_cache_put(cache_of(kind), user, std::string(secret));
}

// Deleting an entry that does not exist succeeds, so the call can be repeated. The cache then
// holds a known absence instead of losing the name, and the next read reports it missing without
// asking the store.
void Credentials::remove(const CredentialKind& kind, const std::string& user) {
    StoreOutcome outcome = open(kind, user)->delete_entry();
    if (outcome.status == StoreStatus::failed) fail(kind.delete_failure, outcome.text);
    secret_cache_put(cache_of(kind), user, std::nullopt);
}

std::string Credentials::read_smtp_password(std::int64_t account_id) {
    return read(kSmtp, smtp_user_name(account_id));
}
void Credentials::store_smtp_password(std::int64_t account_id, std::string_view password) {
    write(kSmtp, smtp_user_name(account_id), password);
}
void Credentials::delete_smtp_password(std::int64_t account_id) {
    remove(kSmtp, smtp_user_name(account_id));
}

std::string Credentials::read_imap_password(std::int64_t account_id) {
    return read(kImap, imap_user_name(account_id));
}
void Credentials::store_imap_password(std::int64_t account_id, std::string_view password) {
    write(kImap, imap_user_name(account_id), password);
}
void Credentials::delete_imap_password(std::int64_t account_id) {
    remove(kImap, imap_user_name(account_id));
}

std::string Credentials::read_integration_credential(std::string_view user) {
    return read(kIntegration, std::string(user));
}
void Credentials::store_integration_credential(std::string_view user, std::string_view secret) {
    write(kIntegration, std::string(user), secret);
}
void Credentials::delete_integration_credential(std::string_view user) {
    remove(kIntegration, std::string(user));
}

// Neither consults nor updates the cache. A missing entry, a locked keyring and an unreachable
// store all give false, so false does not prove that the entry is absent.
bool Credentials::integration_credential_status(std::string_view user) {
    OpenOutcome opened = store_->open_entry(kIntegrationsService, user);
    if (!opened.entry) return false;
    return opened.entry->read_secret().status == StoreStatus::ok;
}

namespace {

// Guards the pointer below, not the object it points to. Callers work on their own shared_ptr
// after the lock is released, so a slow store does not hold up others who need the pointer.
std::mutex current_mutex;
std::shared_ptr<Credentials> current;

} // namespace

std::shared_ptr<Credentials> current_credentials() {
    std::lock_guard lock(current_mutex);
    // Building the default store opens no connection; that waits for the first open_entry, so the
    // lock is held only briefly.
    if (!current) current = std::make_shared<Credentials>(make_secret_service_store());
    return current;
}

// After the swap the parameter holds the replaced credentials, which pass to the caller.
// Installing null makes the next current_credentials call create the default ones.
std::shared_ptr<Credentials> install_credentials(std::shared_ptr<Credentials> credentials) {
    std::lock_guard lock(current_mutex);
    std::swap(current, credentials);
    return credentials;
}

std::shared_ptr<CredentialStore> credential_store() {
    return current_credentials()->store();
}

ScopedCredentialStore::ScopedCredentialStore(std::shared_ptr<CredentialStore> store)
    : previous_(install_credentials(std::make_shared<Credentials>(std::move(store)))) {}

// What install_credentials returns here, the scoped credentials, is dropped. Nested scopes must
// end in reverse order, or an outer one would restore its predecessor while an inner one is still
// in use. A null `previous_` brings back creation on first use.
ScopedCredentialStore::~ScopedCredentialStore() {
    install_credentials(std::move(previous_));
}

// This and the functions below look up the current credentials on each call, so an installed
// replacement applies from the next call, while the temporary shared_ptr keeps the old object
// alive until a running call ends.
std::string read_smtp_password(std::int64_t account_id) {
    return current_credentials()->read_smtp_password(account_id);
}
void store_smtp_password(std::int64_t account_id, std::string_view password) {
    current_credentials()->store_smtp_password(account_id, password);
}
void delete_smtp_password(std::int64_t account_id) {
    current_credentials()->delete_smtp_password(account_id);
}
std::string read_imap_password(std::int64_t account_id) {
    return current_credentials()->read_imap_password(account_id);
}
void store_imap_password(std::int64_t account_id, std::string_view password) {
    current_credentials()->store_imap_password(account_id, password);
}
void delete_imap_password(std::int64_t account_id) {
    current_credentials()->delete_imap_password(account_id);
}
std::string read_integration_credential(std::string_view user) {
    return current_credentials()->read_integration_credential(user);
}
void store_integration_credential(std::string_view user, std::string_view secret) {
    current_credentials()->store_integration_credential(user, secret);
}
void delete_integration_credential(std::string_view user) {
    current_credentials()->delete_integration_credential(user);
}
bool integration_credential_status(std::string_view user) {
    return current_credentials()->integration_credential_status(user);
}

} // namespace quill::secrets
