// A campaign whose progress cannot be recorded (a full disk) can be neither sent nor paused: its task waits and
// tries again, and the campaign stays running. Since the database refuses every write meanwhile, the wait and its
// cause are kept in memory, shown in the campaign's history as its newest entry, and written to the history once
// sending goes on.
#pragma once

#include <string>

#include "records/campaigns_results.h"

namespace quill::delivery {

struct SendingWait {
    std::string cause; // the sentence of the run that began the wait
    std::string since; // UTC, in the CURRENT_TIMESTAMP form of the campaign events
};

// The history entry shown while the campaign waits (type "sending_waits"; never stored).
records::CampaignEvent sending_wait_event(const SendingWait& wait);

// The detail of the stored "sending_resumed" entry written when sending goes on.
std::string sending_resumed_detail(const SendingWait& wait);

} // namespace quill::delivery
