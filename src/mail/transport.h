// The seam between deciding what to send and sending it: one message through one server.
#pragma once

#include "mail/models.h"

namespace quill::mail {

class Transport {
  public:
    virtual ~Transport() = default;

    // Sends `email` through `server` and answers the outcome; nothing is recorded anywhere. Blocking, so callers
    // run it on the task pool. Safe to call from several threads at once.
    virtual SendResult send(const SmtpServer& server, const OutgoingEmail& email) = 0;
};

} // namespace quill::mail
