#include "campaigns/campaign_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/row_reader.h"
#include "commands/errors.h"
#include "core/database.h"

namespace quill::campaigns {

using core::read_rows;

namespace {

using commands::UserError;

// The inner join on the row's own list mirrors the campaign's required `list_id`; the counts come from the same
// statement as the row, so they agree with each other. A 'cancelled' delivery counts in the total only.
constexpr std::string_view kSelectCampaign =
    "SELECT c.id, c.name, c.subject, c.message_format, c.html_body, c.text_body, c.list_id, c.status, "
    "c.delay_min_seconds, c.delay_max_seconds, c.verify_before_send, c.signature_id, es.name, c.signature_html, "
    "c.signature_text, COUNT(d.id), "
    "COALESCE(SUM(CASE WHEN d.status = 'successful' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN d.status = 'failed' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN d.status = 'suppressed' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN d.status IN ('pending', 'sending', 'retrying') THEN 1 ELSE 0 END), 0), "
    "c.created_at, c.updated_at, c.started_at, c.completed_at, c.test_sent_at, c.reviewed_at, c.scheduled_at, "
    "c.cancelled_at, c.repeat_after_seconds, c.ignore_smtp_daily_limit, c.recipient_consent_filter, "
    "c.recipient_status_filter, c.unsubscribe_enabled "
    "FROM campaigns c JOIN email_lists l ON l.id = c.list_id "
    "LEFT JOIN email_signatures es ON es.id = c.signature_id "
    "LEFT JOIN deliveries d ON d.campaign_id = c.id "
    "WHERE c.id = ?1 GROUP BY c.id";

// The cause given when a row that must exist does not.
constexpr std::string_view kNoRow = "Query returned no rows";

records::Campaign map_campaign_row(const core::Statement& row) {
    using Text = std::optional<std::string>;
    records::Campaign c;
    c.id = row.column<std::int64_t>(0);
    c.name = row.column<std::string>(1);
    c.subject = row.column<std::string>(2);
    c.message_format = row.column<std::string>(3);
    c.html_body = row.column<std::string>(4);
    c.text_body = row.column<std::string>(5);
    c.list_id = row.column<std::int64_t>(6);
    c.status = row.column<std::string>(7);
    c.delay_min_seconds = row.column<std::int64_t>(8);
    c.delay_max_seconds = row.column<std::int64_t>(9);
    c.verify_before_send = row.column<bool>(10);
    c.signature_id = row.column<std::optional<std::int64_t>>(11);
    c.signature_name = row.column<Text>(12);
    c.signature_html = row.column<std::string>(13);
    c.signature_text = row.column<std::string>(14);
    c.total = row.column<std::int64_t>(15);
    c.successful = row.column<std::int64_t>(16);
    c.failed = row.column<std::int64_t>(17);
    c.suppressed = row.column<std::int64_t>(18);
    c.pending = row.column<std::int64_t>(19);
    c.created_at = row.column<std::string>(20);
    c.updated_at = row.column<std::string>(21);
    c.started_at = row.column<Text>(22);
    c.completed_at = row.column<Text>(23);
    c.test_sent_at = row.column<Text>(24);
    c.reviewed_at = row.column<Text>(25);
    c.scheduled_at = row.column<Text>(26);
    c.cancelled_at = row.column<Text>(27);
    c.repeat_after_seconds = row.column<std::int64_t>(28);
    c.ignore_smtp_daily_limit = row.column<bool>(29);
    c.recipient_consent_filter = row.column<std::string>(30);
    c.recipient_status_filter = row.column<std::string>(31);
    c.unsubscribe_enabled = row.column<bool>(32);
    return c;
}

records::Campaign read_campaign_row(core::Connection& db, std::int64_t campaign_id) {
    constexpr std::string_view kAction = "Unable to read the campaign: ";
    try {
        auto query = db.prepare(kSelectCampaign);
        query.bind(1, campaign_id);
        if (!query.step()) throw UserError(std::string(kAction) + std::string(kNoRow));
        return map_campaign_row(query);
    } catch (const core::SqliteError& e) {
        throw UserError(std::string(kAction) + e.what());
    }
}

// The campaign's lists, ascending by list id, as (id, name).
std::vector<std::pair<std::int64_t, std::string>> read_audiences(core::Connection& db, std::int64_t campaign_id) {
    return read_rows(
        db,
        "SELECT l.id, l.name FROM campaign_lists cl JOIN email_lists l ON l.id = cl.list_id "
        "WHERE cl.campaign_id = ?1 ORDER BY cl.list_id",
        {"Unable to prepare campaign audiences: ", "Unable to read campaign audiences: ",
         "Unable to read a campaign audience: "},
        [](const core::Statement& row) {
            return std::pair{row.column<std::int64_t>(0), row.column<std::string>(1)};
        },
        campaign_id);
}

std::string join_names(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

} // namespace

records::Campaign read_campaign(core::Connection& db, std::int64_t campaign_id) {
    auto campaign = read_campaign_row(db, campaign_id);
    for (auto& [id, name] : read_audiences(db, campaign_id)) {
        campaign.list_ids.push_back(id);
        campaign.list_names.push_back(std::move(name));
    }
    campaign.list_name = join_names(campaign.list_names);
    campaign.smtp_accounts = load_campaign_smtp_accounts(db, campaign_id);
    campaign.attachments = list_campaign_attachments(db, campaign_id);
    return campaign;
}

records::Campaign read_campaign(const std::filesystem::path& database_path, std::int64_t campaign_id) {
    auto db = core::open_database(database_path);
    return read_campaign(db, campaign_id);
}

std::vector<records::CampaignSmtpSelection> load_campaign_smtp_accounts(core::Connection& db,
                                                                        std::int64_t campaign_id) {
    return read_rows(
        db,
        "SELECT smtp_account_id, enabled, campaign_limit FROM campaign_smtp_accounts WHERE campaign_id = ?1 "
        "ORDER BY smtp_account_id",
        {"Unable to prepare campaign SMTP accounts: ", "Unable to read campaign SMTP accounts: ",
         "Unable to read a campaign SMTP account: "},
        [](const core::Statement& row) {
            records::CampaignSmtpSelection s;
            s.smtp_account_id = row.column<std::int64_t>(0);
            s.enabled = row.column<bool>(1);
            s.campaign_limit = row.column<std::int64_t>(2);
            return s;
        },
        campaign_id);
}

std::vector<records::CampaignAttachment> list_campaign_attachments(core::Connection& db, std::int64_t campaign_id) {
    return read_rows(
        db,
        "SELECT id, filename, content_type, size_bytes FROM campaign_attachments WHERE campaign_id = ?1 ORDER BY id",
        {"Unable to prepare campaign attachments: ", "Unable to read campaign attachments: ",
         "Unable to read a campaign attachment: "},
        [](const core::Statement& row) {
            records::CampaignAttachment a;
            a.id = row.column<std::int64_t>(0);
            a.filename = row.column<std::string>(1);
            a.content_type = row.column<std::string>(2);
            a.size_bytes = row.column<std::int64_t>(3);
            return a;
        },
        campaign_id);
}

std::vector<records::Campaign> list_campaigns(const core::AppState& state) {
    auto db = core::open_database(state.database_path);
    // One read snapshot for the ids and every campaign: a campaign deleted meanwhile cannot fail the whole list.
    std::optional<core::Transaction> snapshot;
    try {
        snapshot.emplace(db, core::Transaction::Mode::deferred);
    } catch (const core::SqliteError& e) {
        throw UserError(std::string("Unable to read campaigns: ") + e.what());
    }
    const auto ids =
        read_rows(db, "SELECT id FROM campaigns ORDER BY updated_at DESC",
                  {"Unable to prepare campaigns: ", "Unable to read campaigns: ", "Unable to read a campaign id: "},
                  [](const core::Statement& row) { return row.column<std::int64_t>(0); });
    std::vector<records::Campaign> campaigns;
    campaigns.reserve(ids.size());
    for (const auto id : ids)
        campaigns.push_back(read_campaign(db, id));
    return campaigns;
}

} // namespace quill::campaigns
