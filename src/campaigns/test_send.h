// The campaign's test message: sent once, exactly as a recipient would receive it, to an address of the user's
// choice through one of the campaign's sending accounts, then counted and recorded on the campaign.
#pragma once

#include <chrono>
#include <string>

#include "core/app_state.h"
#include "mail/transport.h"
#include "records/campaigns_args.h"
#include "records/campaigns_results.h"
#include "records/contacts_results.h"

namespace quill::campaigns {

// The contact that stands for the test recipient while the message is personalised; never stored.
records::Contact preview_contact(const std::string& recipient, std::chrono::system_clock::time_point now);

// Blocking (it sends): run it on the task pool. Throws commands::UserError; nothing is recorded unless the
// message went out. Answers the campaign as it is afterwards.
records::Campaign test_send_campaign(const core::AppState& state, const records::TestSendInput& input,
                                     mail::Transport& transport);

} // namespace quill::campaigns
