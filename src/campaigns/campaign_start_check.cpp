// Whether a campaign's sending accounts can still carry it today.
#include "accounts/daily_usage.h"
#include "campaigns/campaign_start.h"
#include "campaigns/lifecycle/recipients.h"
#include "campaigns/lifecycle/transitions.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::campaigns {

namespace {

using storage::or_fail;

// Counts the deliveries that still have to go out; statuses outside these three, such as
// 'successful', don't count. An aggregate without GROUP BY yields one row even when nothing
// matches, so a campaign with no such deliveries gives 0 and the column can be read after a single
// step.
std::int64_t count_queued_deliveries(storage::Connection& db, std::int64_t campaign_id) {
    auto query = db.prepare("SELECT COUNT(*) AS queued FROM deliveries WHERE campaign_id = ?1 AND status IN "
                            "('pending', 'sending', 'retrying')");
    query.bind(1, campaign_id);
    const storage::Row row(query);
    query.step();
    return row.get<std::int64_t>("queued");
}

} // namespace

// Each usable account adds the smaller of two remainders: its limit within this campaign less its
// successful deliveries for it on any day, and its default limit less what it sent today. With 50
// - 20 = 30 and 100 - 90 = 10 it adds 10. Both are floored at 0, so an account over its limit
// can't eat into another's share. SUM over no accounts is NULL, which COALESCE turns into 0.
std::int64_t remaining_daily_capacity(storage::Connection& db, std::int64_t campaign_id) {
    // Built once, on the first call, since only the bound campaign id differs between calls.
    static const std::string sql =
        "SELECT COALESCE(SUM(MIN(MAX(cs.campaign_limit - (SELECT COUNT(*) FROM deliveries mine WHERE "
        "mine.campaign_id = cs.campaign_id AND mine.smtp_account_id = cs.smtp_account_id AND mine.status = "
        "'successful'), 0), MAX(s.default_limit - " +
        accounts::sent_today_sql("s.id") +
        ", 0))), 0) AS capacity FROM campaign_smtp_accounts cs JOIN smtp_accounts s ON s.id = cs.smtp_account_id "
        "WHERE cs.campaign_id = ?1 AND cs.enabled = 1 AND s.is_active = 1 AND s.is_verified = 1";
    auto query = db.prepare(sql);
    query.bind(1, campaign_id);
    const storage::Row row(query);
    query.step();
    return row.get<std::int64_t>("capacity");
}

// A capacity equal to the recipient count is enough: 100 recipients against 100 is no excess,
// against 99 it is. The shortfall text wins over the paused one, so a paused campaign gets the
// resume sentence only when everything fits.
records::CampaignStartCheck make_campaign_start_check(std::int64_t recipient_count,
                                                      std::int64_t remaining_daily_capacity, bool campaign_paused) {
    records::CampaignStartCheck check{recipient_count, remaining_daily_capacity,
                                      remaining_daily_capacity < recipient_count, ""};
    if (check.will_exceed_daily_limit)
        check.warning = "This campaign has " + std::to_string(recipient_count) +
                        " recipient(s), but the selected SMTP accounts have capacity for approximately " +
                        std::to_string(remaining_daily_capacity) +
                        " more message(s) today. Without an override, Quillstone will pause when all daily limits "
                        "are reached.";
    else if (campaign_paused)
        check.warning = "The campaign can resume within the selected SMTP account limits.";
    else
        check.warning = "The selected SMTP accounts have enough remaining capacity for this campaign.";
    return check;
}

records::CampaignStartCheck check_campaign_start(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    const std::string status =
        or_fail("Unable to read the campaign: ", [&] { return lifecycle::read_campaign_status(db, campaign_id); });
    std::int64_t recipients =
        or_fail("Unable to count queued recipients: ", [&] { return count_queued_deliveries(db, campaign_id); });
    // With nothing left in the queue, the recipients the campaign would select are counted
    // instead. A campaign with 40 of 100 deliveries outstanding is therefore judged by 40, not by
    // its whole audience.
    if (recipients < 1)
        recipients = or_fail("Unable to count campaign recipients: ",
                             [&] { return lifecycle::count_campaign_recipients(db, campaign_id); });
    const std::int64_t capacity =
        or_fail("Unable to calculate SMTP capacity: ", [&] { return remaining_daily_capacity(db, campaign_id); });
    return make_campaign_start_check(recipients, capacity, status == "paused");
}

} // namespace quill::campaigns
