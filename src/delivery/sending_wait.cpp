/*
 * Turns a sending wait into the texts of a campaign's history: an entry shown while the wait lasts
 * and a detail for when it ends.
 */
#include "delivery/sending_wait.h"

namespace quill::delivery {

records::CampaignEvent sending_wait_event(const SendingWait& wait) {
    return {"sending_waits", "Sending waits until the campaign's progress can be recorded again: " + wait.cause,
            wait.since};
}

std::string sending_resumed_detail(const SendingWait& wait) {
    return "Sending goes on: the campaign's progress can be recorded again after a wait since " + wait.since +
           " UTC: " + wait.cause;
}

} // namespace quill::delivery
