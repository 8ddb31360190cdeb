/*
 * Reads a campaign's sending accounts with their usage and picks the one for the next delivery.
 * load_smtp_rotation supplies the list, and take_turn filters it through is_usable_for_campaign
 * and selects by position, so the turns rely on the query's stable order. When take_turn finds no
 * account, pause_for_exhausted_limits is the step that stops the campaign.
 */
#include "delivery/account_rotation.h"

#include <string>

#include "accounts/daily_usage.h"
#include "accounts/smtp_accounts.h"
#include "campaigns/lifecycle/transitions.h"
#include "storage/row.h"
#include "storage/row_reader.h"

namespace quill::delivery {

namespace {

// ?1 is the campaign, ?2 the clock's UTC date. Both counts come from counters that triggers keep equal to the
// successful deliveries (and other sends) they stand for, so the statement costs the same on the last message of a
// large campaign as on the first.
const std::string& rotation_sql() {
    // The text is built once and reused. COALESCE gives 0 for an account without a counter row in
    // this campaign, because map_rotation_row reads campaign_sent as a plain integer.
    static const std::string sql =
        "SELECT s.id, s.name, s.provider, s.host, s.port, s.security, s.username, s.from_email, s.reply_to_email, "
        "s.from_name, s.default_limit, " +
        accounts::campaign_sent_today_sql("s.id", "?2") + " AS campaign_sent_today, " +
        accounts::test_sent_today_sql("s.id", "?2") + " AS test_sent_today, " +
        accounts::vantrell_sent_today_sql("s.id", "?2") +
        " AS vantrell_sent_today, "
        "s.is_active, s.is_verified, s.verification_recipient, s.last_tested_at, s.created_at, cs.campaign_limit, "
        "COALESCE((SELECT used.successful FROM campaign_account_sends used WHERE used.campaign_id = cs.campaign_id "
        "AND used.smtp_account_id = s.id), 0) AS campaign_sent "
        "FROM campaign_smtp_accounts cs JOIN smtp_accounts s ON s.id = cs.smtp_account_id "
        "WHERE cs.campaign_id = ?1 AND cs.enabled = 1 AND s.is_active = 1 AND s.is_verified = 1 ORDER BY s.id";
    return sql;
}

RotationAccount map_rotation_row(const storage::Row& row) {
    RotationAccount r;
    r.account = accounts::smtp_account_from_row(row);
    r.campaign_limit = row.get<std::int64_t>("campaign_limit");
    r.campaign_sent = row.get<std::int64_t>("campaign_sent");
    return r;
}

} // namespace

std::vector<RotationAccount> load_smtp_rotation(storage::Connection& db, const core::Clock& clock,
                                                std::int64_t campaign_id) {
    // The last two arguments are the values for ?1 and ?2, so their order has to match the
    // statement.
    return storage::read_rows(db, rotation_sql(),
                              {"Unable to prepare SMTP rotation: ", "Unable to read SMTP rotation: ",
                               "Unable to read an SMTP rotation account: "},
                              map_rotation_row, campaign_id, core::date_text(clock.now()));
}

bool is_usable_for_campaign(const RotationAccount& account, bool ignore_smtp_daily_limit) {
    // Reaching the limit uses it up: 50 sent of 50 is out. Ignoring the daily limit does not lift
    // this one.
    if (account.campaign_sent >= account.campaign_limit) return false;
    return ignore_smtp_daily_limit || account.account.sent_today < account.account.default_limit;
}

std::optional<RotationAccount> AccountTurns::take_turn(const std::vector<RotationAccount>& rotation,
                                                       bool ignore_smtp_daily_limit) {
    std::vector<const RotationAccount*> usable;
    for (const auto& account : rotation)
        if (is_usable_for_campaign(account, ignore_smtp_daily_limit)) usable.push_back(&account);
    // Has to come before the modulo below, which would otherwise divide by zero.
    if (usable.empty()) return std::nullopt;
    // Unsigned: the counter wraps instead of overflowing, and the position stays in range.
    const auto position = counter_ % usable.size();
    ++counter_;
    // Returns a copy, since the pointers lead into the caller's list.
    return *usable[position];
}

// Checks no limit itself; it only passes on the campaign and the current time.
bool pause_for_exhausted_limits(storage::Connection& db, const core::Clock& clock, std::int64_t campaign_id) {
    return lifecycle::pause_for_limits(db, campaign_id, core::timestamp_text(clock.now()));
}

} // namespace quill::delivery
