// The sending loop of one running campaign: it takes the campaign's next due delivery, settles it at once when the
// address is suppressed or found invalid, picks a sending account in turn among those under their limits, builds
// and sends the personalised message, records the outcome (retrying transient failures) and waits a random pause
// before the next one. A run ends when the campaign stops running, when the queue is done (the campaign completes,
// or is scheduled again when it repeats), when no account has capacity left (it pauses), or on an error (it
// pauses, and the error is its history's last entry). Nothing of the database is held while mail travels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/clock.h"
#include "delivery/campaign_tasks.h"
#include "mail/transport.h"
#include "records/accounts_results.h"
#include "secrets/credentials.h"

namespace quill::delivery {

// Waits `period`, or less when stop is asked for; false when stopped.
using StopSleeper = std::function<bool(std::chrono::milliseconds period, std::stop_token stop)>;

// What a run needs from outside the database. The program's: our SMTP client, the system clock, a sleep that a
// stop cuts short, a system-seeded random pause, the DNS address check and the keyring; tests hand in their own.
struct SendingServices {
    std::shared_ptr<mail::Transport> transport;
    core::Clock clock;
    StopSleeper sleep;
    // A whole number from `low` to `high`, both included (low < high).
    std::function<std::int64_t(std::int64_t low, std::int64_t high)> draw;
    // The address check asked for by campaigns that verify before sending; blocks on DNS. A run asks it once per
    // domain and uses that verdict for the domain's other recipients for up to ten minutes.
    std::function<records::EmailCheckResult(const std::string& address)> verify_address;
    // The sending account's password; throws secrets::CredentialError. The keyring unless a test hands in another.
    std::function<std::string(std::int64_t account_id)> read_password = [](std::int64_t account_id) {
        return secrets::read_smtp_password(account_id);
    };
};

SendingServices default_sending_services();

// The longest a run sleeps before it looks at its campaign again, so a pause, a cancel or the program's exit is
// seen within it even during a long pause between messages.
inline constexpr std::chrono::milliseconds kStatusCheckSlice{1000};
// How often a run whose queue holds only retries that are not yet due looks again.
inline constexpr std::chrono::seconds kRetryWait{2};

// The pause after a message: uniform from max(minimum, 0) to the maximum, both included, or that lower bound
// alone when it is not below the maximum.
std::int64_t pause_after_message_seconds(std::int64_t delay_min_seconds, std::int64_t delay_max_seconds,
                                         const std::function<std::int64_t(std::int64_t, std::int64_t)>& draw);

// One run for the campaign; never throws. At its end the completion notice is offered (a run that ended without
// an error) or the campaign is paused with the error; the registry and the tray are the task runner's.
void run_campaign_worker(const core::AppState& state, std::int64_t campaign_id, std::stop_token stop,
                         const SendingServices& services);

// The body the program registers for its sending tasks.
CampaignTaskBody campaign_sending_body(SendingServices services = default_sending_services());

} // namespace quill::delivery
