// The pass that answers incoming mail automatically after a synchronisation: up to 25 waiting messages, one after
// another, each by the off-hours reply, the first matching rule or the AI branch, within the per-sender limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "autoreply/pending_message.h"
#include "core/clock.h"
#include "inbox/sync_command_hooks.h"
#include "outbox/individual_send.h"

namespace quill::autoreply {

// Answers a message of an account in mode "ai". Throws AutoReplyError (or any failure) into the pass's failure
// routing; the rows it writes are its own.
class AiBranch {
  public:
    virtual ~AiBranch() = default;
    virtual void answer(const std::filesystem::path& database, const PendingMessage& message,
                        std::int64_t attempt_cap) = 0;
};

struct AutoReplyServices {
    outbox::IndividualSendServices send;
    // One automatic contact-sync pass after a note; answers its failure's text, or none.
    std::function<std::optional<std::string>(const std::filesystem::path&)> contact_sync;
    // Answers the messages of AI accounts; with none they are left as they are.
    std::shared_ptr<AiBranch> ai;
    // Waits between the tries of a history update after an answer left.
    core::Clock clock;
};

AutoReplyServices default_auto_reply_services();

// One pass; answers the failure lines ("sender: sentence"), one per message that failed, in order. Throws
// commands::UserError when the pass cannot run or is cut short (invalid off-hours settings, a locked database).
// The stop token is looked at between messages.
std::vector<std::string> process_pending_auto_replies(const std::filesystem::path& database,
                                                      const std::string& launched_at, std::stop_token stop,
                                                      const AutoReplyServices& services);

// The pass as the synchronisation and the inbox monitor call it.
class AutoReplyEngine final : public inbox::AutoReplyPass {
  public:
    explicit AutoReplyEngine(AutoReplyServices services) : services_(std::move(services)) {}
    std::uint64_t process_pending_auto_replies(const std::filesystem::path& database, const std::string& launched_at,
                                               std::stop_token stop) override;

  private:
    AutoReplyServices services_;
};

} // namespace quill::autoreply
