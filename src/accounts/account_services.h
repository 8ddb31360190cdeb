// What the account commands need from outside the database: a way to send mail and the time of day. The program
// uses our SMTP client and the system clock; tests hand in a recording transport and a clock they move.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "mail/transport.h"

namespace quill::accounts {

struct AccountServices {
    std::shared_ptr<mail::Transport> transport;
    std::function<std::chrono::system_clock::time_point()> now;
};

// SmtpTransport with its standard step time-out and std::chrono::system_clock.
AccountServices default_account_services();

} // namespace quill::accounts
