// Which sending account a campaign's next delivery goes through: the accounts selected for the campaign that are
// still enabled, active and verified, read with fresh counts for every delivery, take turns while they are under
// their limits. When none is, the campaign pauses until the user starts it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "campaigns/lifecycle/transitions.h"
#include "core/clock.h"
#include "records/accounts_results.h"
#include "storage/sqlite.h"

namespace quill::delivery {

// One selected account of the campaign with its usage; account.sent_today is its usage on the clock's UTC day.
struct RotationAccount {
    records::SmtpAccount account;
    // How many messages of this campaign the account may send in all, and how many it has sent (successful
    // deliveries the campaign has now, whatever the day).
    std::int64_t campaign_limit = 0;
    std::int64_t campaign_sent = 0;
};

using lifecycle::kLimitReachedDetail;

// The campaign's enabled selections of active, verified accounts, in ascending account id. Throws
// commands::UserError.
std::vector<RotationAccount> load_smtp_rotation(storage::Connection& db, const core::Clock& clock,
                                                std::int64_t campaign_id);

// Under the per-campaign limit and, unless the campaign ignores it, under the daily limit.
bool is_usable_for_campaign(const RotationAccount& account, bool ignore_smtp_daily_limit);

// The turns of one run of a sending loop: the accounts usable at each pick, in ascending id, are taken in turn by
// a counter that survives deliveries, retries and waits of the run, so accounts that reach a limit simply leave
// the turn. A new run starts with a new one.
class AccountTurns {
  public:
    // The usable account whose turn it is; none when no account is usable (the counter then stays).
    std::optional<RotationAccount> take_turn(const std::vector<RotationAccount>& rotation,
                                             bool ignore_smtp_daily_limit);
    std::uint64_t counter() const { return counter_; }

  private:
    std::uint64_t counter_ = 0;
};

// Pauses the campaign when no account is usable, only while it is still running, and then logs 'limit_reached'.
// True when it paused it. Throws commands::UserError ("Unable to pause the campaign: ..." or the event's failure).
bool pause_for_exhausted_limits(storage::Connection& db, const core::Clock& clock, std::int64_t campaign_id);

} // namespace quill::delivery
