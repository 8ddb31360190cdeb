// The failure of an AI or Google request: the sentence the user sees, with what kind of failure it was, so that a
// caller deciding whether to try again need not read the words of the sentence.
#pragma once

#include <string>

#include "commands/errors.h"

namespace quill::ai {

enum class FailureKind {
    // Refused here, or an answer without what was asked for: the same request would fail again.
    refused,
    // No complete answer arrived: DNS, connection, TLS, time-out, a transfer cut off.
    transport,
    // The service answered with an error status, or with a body that could not be read; see status().
    answer,
};

class AiFailure : public commands::UserError {
  public:
    AiFailure(std::string sentence, FailureKind kind, long status = 0)
        : commands::UserError(std::move(sentence)), kind_(kind), status_(status) {}

    FailureKind kind() const { return kind_; }
    // The HTTP status of the answer; 0 when none arrived.
    long status() const { return status_; }

  private:
    FailureKind kind_;
    long status_;
};

[[noreturn]] inline void refuse(std::string sentence) {
    throw AiFailure(std::move(sentence), FailureKind::refused);
}

} // namespace quill::ai
