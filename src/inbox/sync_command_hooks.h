// What a synchronisation sets going beyond the local inbox: the automatic replies to the mail it brought, and
// the event that tells the page its contacts may have changed (STOP replies unsubscribe senders).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace quill::core {
struct AppState;
}

namespace quill::inbox {

// The pass that answers incoming mail waiting for an automatic reply; the auto-reply engine implements it.
class AutoReplyPass {
  public:
    virtual ~AutoReplyPass() = default;
    // Mail received before `launched_at` (the program's start) is left to the engine's own start-up rule. Answers
    // how many messages could not be processed; throws when the pass cannot run at all. `stop` is looked at
    // between messages, so an exit waits for one message at most.
    virtual std::uint64_t process_pending_auto_replies(const std::filesystem::path& database,
                                                       const std::string& launched_at, std::stop_token stop) = 0;
};

inline constexpr const char* kContactsChangedEvent = "quillstone-contacts-changed";

// Sends the contacts-changed event, without payload, to every open page; never fails.
void emit_contacts_changed(const core::AppState& state);

} // namespace quill::inbox
