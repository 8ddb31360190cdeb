// A campaign whose progress cannot be recorded (a full disk) can be neither sent nor paused: its task waits and
// tries again, and the campaign stays running. Since the database refuses every write meanwhile, the wait and its
// cause are kept in memory, shown in the campaign's history as its newest entry, and written to the history once
// sending goes on. A delivery whose outcome was known but could not be written (a message the server accepted
// among them) waits with it, and its outcome is the first thing written when the wait ends.
#pragma once

#include <functional>
#include <string>

#include "records/campaigns_results.h"

namespace quill::delivery {

// Writes a delivery's outcome that could not be written when it happened; throws the failure's sentence.
using UnwrittenOutcome = std::function<void()>;

struct SendingWait {
    std::string cause;        // the sentence of the run that began the wait
    std::string since;        // UTC, in the CURRENT_TIMESTAMP form of the campaign events
    UnwrittenOutcome outcome; // empty when no delivery's outcome waits to be written
};

// The history entry shown while the campaign waits (type "sending_waits"; never stored).
records::CampaignEvent sending_wait_event(const SendingWait& wait);

// The detail of the stored "sending_resumed" entry written when sending goes on.
std::string sending_resumed_detail(const SendingWait& wait);

} // namespace quill::delivery
