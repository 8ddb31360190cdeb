/*
 * Assembles full campaign records from several tables. The campaign row brings its delivery
 * counts, and separate queries add the lists, SMTP accounts and attachments. All of these run on
 * the connection they are given, so a caller that needs them to agree with each other opens a
 * transaction first, as the listing of all campaigns does. Database errors are given a prefix
 * naming what was being read.
 */
#include "campaigns/campaign_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::campaigns {

using storage::read_rows;

namespace {

using commands::UserError;

// The inner join on the row's own list mirrors the campaign's required `list_id`; the counts come from the same
// statement as the row, so they agree with each other. A 'cancelled' delivery counts in the total only.
constexpr std::string_view kSelectCampaign =
    "SELECT c.id, c.name, c.subject, c.message_format, c.html_body, c.text_body, c.list_id, c.status, "
    "c.delay_min_seconds, c.delay_max_seconds, c.verify_before_send, c.signature_id, es.name AS signature_name, "
    "c.signature_html, c.signature_text, COUNT(d.id) AS total, "
    "COALESCE(SUM(CASE WHEN d.status = 'successful' THEN 1 ELSE 0 END), 0) AS successful, "
    "COALESCE(SUM(CASE WHEN d.status = 'failed' THEN 1 ELSE 0 END), 0) AS failed, "
    "COALESCE(SUM(CASE WHEN d.status = 'suppressed' THEN 1 ELSE 0 END), 0) AS suppressed, "
    "COALESCE(SUM(CASE WHEN d.status IN ('pending', 'sending', 'retrying') THEN 1 ELSE 0 END), 0) AS pending, "
    "c.created_at, c.updated_at, c.started_at, c.completed_at, c.test_sent_at, c.reviewed_at, c.scheduled_at, "
    "c.cancelled_at, c.repeat_after_seconds, c.ignore_smtp_daily_limit, c.recipient_consent_filter, "
    "c.recipient_status_filter, c.unsubscribe_enabled "
    "FROM campaigns c JOIN email_lists l ON l.id = c.list_id "
    "LEFT JOIN email_signatures es ON es.id = c.signature_id "
    "LEFT JOIN deliveries d ON d.campaign_id = c.id "
    "WHERE c.id = ?1 GROUP BY c.id";

records::Campaign map_campaign_row(const storage::Row& row) {
    return records::Campaign::record_spec().read_row(row);
}

// The left joins keep a campaign that has no deliveries or signature, with counts of 0. Grouping
// by the campaign's id means an unknown id yields no row at all rather than one row of zeros.
records::Campaign read_campaign_row(storage::Connection& db, std::int64_t campaign_id) {
    return storage::or_fail("Unable to read the campaign: ", [&] {
        return storage::read_one_by_id(db, kSelectCampaign, campaign_id, map_campaign_row);
    });
}

// The campaign's lists, ascending by list id, as (id, name).
std::vector<std::pair<std::int64_t, std::string>> read_audiences(storage::Connection& db, std::int64_t campaign_id) {
    return read_rows(
        db,
        "SELECT l.id, l.name FROM campaign_lists cl JOIN email_lists l ON l.id = cl.list_id "
        "WHERE cl.campaign_id = ?1 ORDER BY cl.list_id",
        {"Unable to prepare campaign audiences: ", "Unable to read campaign audiences: ",
         "Unable to read a campaign audience: "},
        [](const storage::Row& row) {
            return std::pair{row.get<std::int64_t>("id"), row.get<std::string>("name")};
        },
        campaign_id);
}

// The separator depends on the text so far being non-empty: "A" and "B" give "A, B", no names give
// an empty string, and a leading empty name adds no comma. Commas inside a name are not escaped,
// so the result is for display and cannot be split back reliably.
std::string join_names(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

} // namespace

// The campaign row is read first, and the other parts are then added to that record. Each part is
// a statement of its own, so without a surrounding transaction a concurrent change can fall
// between them.
records::Campaign read_campaign(storage::Connection& db, std::int64_t campaign_id) {
    auto campaign = read_campaign_row(db, campaign_id);
    for (auto& [id, name] : read_audiences(db, campaign_id)) {
        // Ids and names are appended in pairs, so the same index in both vectors refers to the
        // same list.
        campaign.list_ids.push_back(id);
        campaign.list_names.push_back(std::move(name));
    }
    // Built from the rows of campaign_lists, not from the campaign's own list_id, so it is empty
    // when the campaign has no such rows.
    campaign.list_name = join_names(campaign.list_names);
    campaign.smtp_accounts = load_campaign_smtp_accounts(db, campaign_id);
    campaign.attachments = list_campaign_attachments(db, campaign_id);
    return campaign;
}

// Opens a connection for this one read and begins no transaction on it.
records::Campaign read_campaign(const std::filesystem::path& database_path, std::int64_t campaign_id) {
    auto db = storage::open_database(database_path);
    return read_campaign(db, campaign_id);
}

// Disabled selections are returned as well, so callers have to look at the enabled flag
// themselves. A campaign without selections gives an empty vector.
std::vector<records::CampaignSmtpSelection> load_campaign_smtp_accounts(storage::Connection& db,
                                                                        std::int64_t campaign_id) {
    return read_rows(
        db,
        "SELECT smtp_account_id, enabled, campaign_limit FROM campaign_smtp_accounts WHERE campaign_id = ?1 "
        "ORDER BY smtp_account_id",
        {"Unable to prepare campaign SMTP accounts: ", "Unable to read campaign SMTP accounts: ",
         "Unable to read a campaign SMTP account: "},
        [](const storage::Row& row) { return records::CampaignSmtpSelection::record_spec().read_row(row); },
        campaign_id);
}

// Selects the descriptive columns only, which keeps listing campaigns from loading any
// attachment's content.
std::vector<records::CampaignAttachment> list_campaign_attachments(storage::Connection& db, std::int64_t campaign_id) {
    return read_rows(
        db,
        "SELECT id, filename, content_type, size_bytes FROM campaign_attachments WHERE campaign_id = ?1 ORDER BY id",
        {"Unable to prepare campaign attachments: ", "Unable to read campaign attachments: ",
         "Unable to read a campaign attachment: "},
        [](const storage::Row& row) { return records::CampaignAttachment::record_spec().read_row(row); }, campaign_id);
}

std::vector<records::Campaign> list_campaigns(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    // One read snapshot for the ids and every campaign: a campaign deleted meanwhile cannot fail the whole list.
    std::optional<storage::Transaction> snapshot;
    try {
        // A deferred transaction in SQLite begins reading at its first query, here the list of
        // ids, and takes no write lock for it. Nothing is written, so there is no commit.
        snapshot.emplace(db, storage::Transaction::Mode::deferred);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read campaigns: ") + e.what());
    }
    // Most recently updated first. Campaigns with the same updated_at come in no guaranteed order,
    // as the query has no second sort key.
    const auto ids =
        read_rows(db, "SELECT id FROM campaigns ORDER BY updated_at DESC",
                  {"Unable to prepare campaigns: ", "Unable to read campaigns: ", "Unable to read a campaign id: "},
                  [](const storage::Row& row) { return row.get<std::int64_t>("id"); });
    std::vector<records::Campaign> campaigns;
    campaigns.reserve(ids.size());
    // Each campaign takes four queries, so ten campaigns cost 41 with the one for the ids. An
    // error in any of them ends the whole listing.
    for (const auto id : ids)
        campaigns.push_back(read_campaign(db, id));
    return campaigns;
}

} // namespace quill::campaigns
