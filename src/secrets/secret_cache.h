// What this process already knows about credential entries, so repeated reads cost no call to the store.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quill::secrets {

struct CachedSecret {
    enum class State { uncached, missing, secret };
    State state = State::uncached;
    std::string secret; // a copy; set only in the state `secret`
};

// The cache of one service: user name to known-missing (nullopt) or the secret. Entries are never removed.
class KindCache {
  private:
    friend CachedSecret secret_cache_get(KindCache&, const std::string&);
    friend void secret_cache_put(KindCache&, const std::string&, std::optional<std::string>);
    std::mutex mutex_;
    std::unordered_map<std::string, std::optional<std::string>> entries_;
};

// The lock is held for this one lookup or update only, never while the store is asked.
CachedSecret secret_cache_get(KindCache& cache, const std::string& user);
// nullopt records that the entry is known to be missing; inserts or replaces.
void secret_cache_put(KindCache& cache, const std::string& user, std::optional<std::string> secret);

struct SecretCache {
    KindCache smtp;
    KindCache imap;
    KindCache integrations;
};

} // namespace quill::secrets
