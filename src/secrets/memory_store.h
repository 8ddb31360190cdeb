// A credential store that lives in this process only; for tests of code that keeps secrets.
#pragma once

#include "secrets/credential_store.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace quill::secrets {

class MemoryCredentialStore : public CredentialStore {
  public:
    OpenOutcome open_entry(std::string_view service, std::string_view user) override;

    // What the store holds under a name, for assertions in tests.
    std::optional<std::string> peek(std::string_view service, std::string_view user) const;

  private:
    friend class MemoryEntry;
    using Key = std::pair<std::string, std::string>;
    mutable std::mutex mutex_;
    std::map<Key, std::string> entries_;
};

} // namespace quill::secrets
