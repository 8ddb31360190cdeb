// A credential store over memory that counts every call and fails on request.
#pragma once

#include "secrets/credential_store.h"
#include "secrets/memory_store.h"

#include <atomic>
#include <functional>
#include <optional>

namespace quill::secrets::testing {

struct CallCounts {
    int opens = 0;
    int reads = 0;
    int writes = 0;
    int deletes = 0;
    int total() const { return opens + reads + writes + deletes; }
};

// Wraps a memory store and hands out entries that report back to it. Those entries keep a
// reference to this object, so it must outlive them.
class CountingStore : public CredentialStore {
  public:
    OpenOutcome open_entry(std::string_view service, std::string_view user) override;

    // Goes straight to the memory store, so looking at a secret neither changes the counts nor
    // meets a planned failure.
    std::optional<std::string> peek(std::string_view service, std::string_view user) const {
        return memory_.peek(service, user);
    }
    // The counters are loaded one after another, so a snapshot taken during calls on other threads
    // can mix moments.
    CallCounts counts() const { return {opens_.load(), reads_.load(), writes_.load(), deletes_.load()}; }

    // A non-empty text makes that step fail with it as the store's description.
    std::string open_failure;
    // These texts are plain strings without a lock: set them while no other thread uses the store.
    // Clearing one lets the step succeed again.
    std::string read_failure;
    std::string write_failure;
    std::string delete_failure;
    // Runs inside every read, before the store answers; lets a test hold a read mid-call.
    std::function<void()> during_read;

  private:
    // Lets the entries raise the private counters.
    friend class CountingEntry;
    MemoryCredentialStore memory_;
    std::atomic<int> opens_ = 0;
    std::atomic<int> reads_ = 0;
    std::atomic<int> writes_ = 0;
    std::atomic<int> deletes_ = 0;
};

class CountingEntry : public CredentialEntry {
  public:
    CountingEntry(CountingStore& store, std::unique_ptr<CredentialEntry> inner)
        : store_(store), inner_(std::move(inner)) {}

    StoreOutcome read_secret() override {
        // Counted first, so an attempt that fails below still counts as a read; writes and deletes
        // do the same.
        ++store_.reads_;
        if (store_.during_read) store_.during_read();
        if (!store_.read_failure.empty()) return StoreOutcome::failure(store_.read_failure);
        return inner_->read_secret();
    }
    StoreOutcome write_secret(std::string_view secret) override {
        ++store_.writes_;
        if (!store_.write_failure.empty()) return StoreOutcome::failure(store_.write_failure);
        return inner_->write_secret(secret);
    }
    StoreOutcome delete_entry() override {
        ++store_.deletes_;
        if (!store_.delete_failure.empty()) return StoreOutcome::failure(store_.delete_failure);
        return inner_->delete_entry();
    }

  private:
    CountingStore& store_;
    std::unique_ptr<CredentialEntry> inner_;
};

// Defined down here because make_unique needs the complete CountingEntry. A refused open is
// counted too and returns no entry, only the text.
inline OpenOutcome CountingStore::open_entry(std::string_view service, std::string_view user) {
    ++opens_;
    if (!open_failure.empty()) return {nullptr, open_failure};
    return {std::make_unique<CountingEntry>(*this, memory_.open_entry(service, user).entry), {}};
}

} // namespace quill::secrets::testing
