// A mail transport that sends nothing: it keeps every message with the server it was meant for and answers the
// outcomes the test queued, else the success text of a 250 reply. Safe for senders on several threads.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "mail/mailer.h"
#include "mail/transport.h"

namespace quill::testing {

class RecordingTransport : public mail::Transport {
  public:
    struct Sent {
        mail::SmtpServer server;
        mail::OutgoingEmail email;
    };

    mail::SendResult send(const mail::SmtpServer& server, const mail::OutgoingEmail& email) override {
        std::lock_guard lock(mutex_);
        sent_.push_back({server, email});
        if (outcomes_.empty()) return mail::SendResult{mail::reply_code_text(250), std::nullopt};
        mail::SendResult next = std::move(outcomes_.front());
        outcomes_.pop_front();
        return next;
    }

    // The outcome of the next send not yet answered; queued outcomes are used in order.
    void answer_next(mail::SendResult outcome) {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
    }
    void fail_next(std::string sentence, bool retryable = false) {
        answer_next(mail::SendResult{{}, mail::SendFailure{std::move(sentence), retryable}});
    }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::deque<mail::SendResult> outcomes_;
};

} // namespace quill::testing
