/*
 * Looks up and records one name at a time under the cache's own mutex.
 */
#include "secrets/secret_cache.h"

namespace quill::secrets {

CachedSecret secret_cache_get(KindCache& cache, const std::string& user) {
    std::lock_guard lock(cache.mutex_);
    auto found = cache.entries_.find(user);
    if (found == cache.entries_.end()) return {};
    // The name is present but holds nullopt: known to be missing, unlike a name not found above,
    // which is uncached.
    if (!found->second) return {CachedSecret::State::missing, {}};
    return {CachedSecret::State::secret, *found->second};
}

void secret_cache_put(KindCache& cache, const std::string& user, std::optional<std::string> secret) {
    std::lock_guard lock(cache.mutex_);
    cache.entries_.insert_or_assign(user, std::move(secret));
}

} // namespace quill::secrets
