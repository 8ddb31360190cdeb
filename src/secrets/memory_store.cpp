/*
 * Keeps secrets in a map keyed by service and user name. Opening an entry only builds a handle
 * with the store and the key; each operation on it takes the store's mutex and looks the key up
 * afresh, so handles to the same name see each other's changes.
 */
#include "secrets/memory_store.h"

namespace quill::secrets {

// Stays outside an anonymous namespace because the store's friend declaration names
// quill::secrets::MemoryEntry; elsewhere it could not reach the private map and mutex.
class MemoryEntry : public CredentialEntry {
  public:
    MemoryEntry(MemoryCredentialStore& store, MemoryCredentialStore::Key key) : store_(store), key_(std::move(key)) {}

    StoreOutcome read_secret() override {
        std::lock_guard lock(store_.mutex_);
        auto found = store_.entries_.find(key_);
        if (found == store_.entries_.end()) return StoreOutcome::missing();
        return StoreOutcome::success(found->second);
    }

    StoreOutcome write_secret(std::string_view secret) override {
        std::lock_guard lock(store_.mutex_);
        store_.entries_.insert_or_assign(key_, std::string(secret));
        return StoreOutcome::success();
    }

    StoreOutcome delete_entry() override {
        std::lock_guard lock(store_.mutex_);
        if (store_.entries_.erase(key_) == 0) return StoreOutcome::missing();
        return StoreOutcome::success();
    }

  private:
    // Entries are opened and used within one operation, while the store is alive.
    MemoryCredentialStore& store_;
    MemoryCredentialStore::Key key_;
};

// Succeeds for names that were never written; their absence shows only on read or delete.
OpenOutcome MemoryCredentialStore::open_entry(std::string_view service, std::string_view user) {
    return {std::make_unique<MemoryEntry>(*this, Key{std::string(service), std::string(user)}), {}};
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(Key{std::string(service), std::string(user)});
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

} // namespace quill::secrets
