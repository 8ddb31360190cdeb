// One-off messages from the inbox's compose dialog (and the auto-reply engine's replies): checked, personalised,
// sent through one sending account, then recorded locally as a usage event and a Sent copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/errors.h"
#include "mail/transport.h"
#include "records/mail_args.h"

namespace quill::outbox {

// A sent message, with the sentence of each local record that could not be written. A message that went out is
// never a failure: a failed record only adds a warning.
struct IndividualSendOutcome {
    std::string smtp_result;
    std::optional<std::string> warning;

    // What the command answers: the result, then one space and the warning when there is one.
    std::string text() const { return warning ? smtp_result + " " + *warning : smtp_result; }
};

// A message that did not leave, with whether the transport said a later try may succeed (a dropped connection,
// a time-out, a 4xx reply).
class IndividualSendError : public commands::UserError {
  public:
    IndividualSendError(std::string sentence, bool retryable)
        : commands::UserError(std::move(sentence)), retryable_(retryable) {}
    bool retryable() const noexcept { return retryable_; }

  private:
    bool retryable_;
};

// How a message leaves and what time it is; tests hand in a recording transport and a fixed clock.
struct IndividualSendServices {
    std::shared_ptr<mail::Transport> transport;
    std::function<std::chrono::system_clock::time_point()> now;
};

// What only the program itself asks of a send, beyond the page's request.
struct IndividualSendOptions {
    std::vector<std::pair<std::string, std::string>> extra_headers; // e.g. the marks of an automatic answer
    // The compose dialog fills placeholders; an automatic answer goes out exactly as its rule or agent wrote it,
    // so text that only looks like a placeholder never becomes the recipient's own data.
    bool personalize = true;
};

// Our SMTP client and the system clock.
IndividualSendServices default_individual_send_services();

// Blocking (it sends): run it on the task pool. Throws commands::UserError when nothing was sent; a refusal of
// the transport as IndividualSendError.
IndividualSendOutcome send_individual_message(const records::SendIndividualEmailInput& input,
                                              const std::filesystem::path& database_path,
                                              const IndividualSendServices& services,
                                              const IndividualSendOptions& options = {});

} // namespace quill::outbox
