// The AI branch of the auto-reply pass: routes a message to one of its account's agents, applies the
// deterministic checks, claims it, asks the configured AI provider for a decision, guards the answer and sends it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ai/endpoints.h"
#include "autoreply/auto_reply_pass.h"

namespace quill::storage {
class Connection;
}

namespace quill::autoreply {

inline constexpr std::string_view kNoEnabledAgent = "No enabled AI agent is assigned to this account.";

struct AiProviderSettings {
    std::string provider;
    std::string model;
};

// The provider and model of the settings row, as stored. Throws commands::UserError with the database's text.
AiProviderSettings read_ai_provider_settings(storage::Connection& db);

class GuardedAiBranch final : public AiBranch {
  public:
    // `services` sends the answers and runs the contact sync after a note; its own AI branch is not used.
    explicit GuardedAiBranch(AutoReplyServices services, ai::ServiceEndpoints endpoints = ai::built_in_endpoints());

    void answer(const std::filesystem::path& database, const PendingMessage& message,
                std::int64_t attempt_cap) override;

  private:
    AutoReplyServices services_;
    ai::ServiceEndpoints endpoints_;
};

} // namespace quill::autoreply
