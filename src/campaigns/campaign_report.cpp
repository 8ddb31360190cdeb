/*
 * Gathers what is stored about one campaign's sending into a single report. Each helper runs one
 * fixed query and leaves the reading of its rows to the record type's own spec, with its own
 * sentences for a failed prepare, query or row. The public function reads the campaign first, so
 * an unknown id fails before the other queries run, and then fills the remaining parts over one
 * connection.
 */
#include "campaigns/campaign_report.h"

#include "campaigns/campaign_reader.h"
#include "commands/arg_reader.h"
#include "delivery/worker_registry.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::campaigns {

namespace {

using storage::read_rows;

// The inner join ties each delivery to its contact, while the left join keeps deliveries that have
// no sending account; their account name is then null.
std::vector<records::Delivery> read_deliveries(storage::Connection& db, std::int64_t campaign_id) {
    // The address is the contact's current one: a delivery keeps no copy of it.
    return read_rows(
        db,
        "SELECT d.id, d.campaign_id, d.contact_id, c.email, d.smtp_account_id, s.name AS smtp_account_name, "
        "d.status, d.attempt_count, d.provider_response, d.error_category, d.queued_at, d.sent_at, "
        "d.next_attempt_at, d.updated_at FROM deliveries d JOIN contacts c ON c.id = d.contact_id "
        "LEFT JOIN smtp_accounts s ON s.id = d.smtp_account_id WHERE d.campaign_id = ?1 ORDER BY d.id",
        {"Unable to prepare delivery reports: ", "Unable to read delivery reports: ",
         "Unable to read a delivery report: "},
        [](const storage::Row& row) { return records::Delivery::record_spec().read_row(row); }, campaign_id);
}

std::vector<records::CampaignEvent> read_events(storage::Connection& db, std::int64_t campaign_id) {
    // Ordered by id rather than by created_at, so events recorded in the same second still come
    // out newest first.
    return read_rows(
        db, "SELECT event_type, detail, created_at FROM campaign_events WHERE campaign_id = ?1 ORDER BY id DESC",
        {"Unable to prepare campaign events: ", "Unable to read campaign events: ",
         "Unable to read a campaign event: "},
        [](const storage::Row& row) { return records::CampaignEvent::record_spec().read_row(row); }, campaign_id);
}

// One entry per sender address whatever its letter case: its first event's id, its latest detection.
std::vector<records::CampaignUnsubscribe> read_unsubscribes(storage::Connection& db, std::int64_t campaign_id) {
    // MAX on the account name and attribution picks the greatest text in the group, which need not
    // belong to the latest event. COALESCE turns the null of a group without any account into an
    // empty name.
    return read_rows(
        db,
        "SELECT MIN(u.id) AS id, u.sender_email AS email, COALESCE(MAX(s.name), '') AS account_name, "
        "MAX(u.attribution) AS attribution, MAX(u.detected_at) AS detected_at FROM unsubscribe_events u "
        "LEFT JOIN smtp_accounts s ON s.id = u.smtp_account_id WHERE u.campaign_id = ?1 "
        "GROUP BY lower(u.sender_email) ORDER BY MAX(u.detected_at) DESC",
        {"Unable to prepare unsubscribe reports: ", "Unable to read unsubscribe reports: ",
         "Unable to read an unsubscribe report: "},
        [](const storage::Row& row) { return records::CampaignUnsubscribe::record_spec().read_row(row); }, campaign_id);
}

} // namespace

records::CampaignReport get_campaign_report(const core::AppState& state, std::int64_t campaign_id) {
    records::CampaignReport report;
    report.campaign = read_campaign(state.database_path, campaign_id);
    auto db = storage::open_database(state.database_path);
    report.deliveries = read_deliveries(db, campaign_id);
    report.events = read_events(db, campaign_id);
    // A campaign waiting for its progress to be recorded cannot write that into its history: it is said first.
    if (state.running_campaigns) {
        // The list is newest first, so the front is the place of the current state. The entry
        // exists in this report alone and is not stored.
        if (const auto wait = state.running_campaigns->wait_of(campaign_id))
            report.events.insert(report.events.begin(), delivery::sending_wait_event(*wait));
    }
    report.unsubscribes = read_unsubscribes(db, campaign_id);
    // Counts the grouped entries, not the raw events: two events whose addresses differ only in
    // letter case add 1.
    report.unsubscribe_count = static_cast<std::int64_t>(report.unsubscribes.size());
    return report;
}

} // namespace quill::campaigns
