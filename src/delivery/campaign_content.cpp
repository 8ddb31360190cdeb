/*
 * Reads one campaign's texts, sending limits and stored files from the database into structs that
 * own their data. The content comes from a single joined row that content_of unpacks by column
 * name, so a column added to one must be added to the other. Attachments come from a second query,
 * one row per file. Database errors raised inside an or_fail wrapper carry a prefix naming the
 * step that failed.
 */
#include "delivery/campaign_content.h"

#include <string_view>

#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row.h"
#include "storage/row_helpers.h"
#include "storage/sqlite.h"

namespace quill::delivery {

namespace {

using storage::or_fail;

CampaignContent content_of(const storage::Row& row) {
    CampaignContent c;
    c.subject = row.get<std::string>("subject");
    c.message_format = row.get<std::string>("message_format");
    c.html_body = row.get<std::string>("html_body");
    c.text_body = row.get<std::string>("text_body");
    c.signature_html = row.get<std::string>("signature_html");
    c.signature_text = row.get<std::string>("signature_text");
    c.verify_before_send = row.get<bool>("verify_before_send");
    c.delay_min_seconds = row.get<std::int64_t>("delay_min_seconds");
    c.delay_max_seconds = row.get<std::int64_t>("delay_max_seconds");
    c.max_retry_attempts = row.get<std::int64_t>("max_retry_attempts");
    c.repeat_after_seconds = row.get<std::int64_t>("repeat_after_seconds");
    c.ignore_smtp_daily_limit = row.get<bool>("ignore_smtp_daily_limit");
    c.status = row.get<std::string>("status");
    // Here footer_enabled is the flag computed by the query, not a stored column; the language and
    // the footer JSON come from the settings row.
    c.unsubscribe = mail::build_unsubscribe_settings(row.get<bool>("footer_enabled"), row.get<std::string>("language"),
                                                     row.get<std::string>("unsubscribe_footers_json"));
    return c;
}

} // namespace

CampaignContent load_campaign_content(const std::filesystem::path& database_path, std::int64_t campaign_id) {
    auto db = storage::open_database(database_path);
    return or_fail("Unable to read campaign content: ", [&] {
        // Both tables are pinned by id, so the cross join pairs the campaign with settings row 1
        // instead of multiplying rows. With monitoring 1 and the campaign's own option 0,
        // footer_enabled comes out as 0.
        auto query = db.prepare(
            "SELECT c.subject, c.message_format, c.html_body, c.text_body, c.signature_html, c.signature_text, "
            "c.verify_before_send, c.delay_min_seconds, c.delay_max_seconds, s.max_retry_attempts, "
            "c.repeat_after_seconds, c.ignore_smtp_daily_limit, c.status, "
            "(s.unsubscribe_monitoring_enabled AND c.unsubscribe_enabled) AS footer_enabled, s.language, "
            "s.unsubscribe_footers_json FROM campaigns c CROSS JOIN settings s WHERE c.id = ?1 AND s.id = 1");
        query.bind(1, campaign_id);
        const storage::Row row(query);
        // An unknown campaign and a missing settings row both end here. Throwing inside the
        // wrapper gives them the same prefixed error as a failed read.
        if (!query.step()) throw storage::no_row();
        return content_of(row);
    });
}

std::vector<mail::MailAttachment> load_campaign_attachments(const std::filesystem::path& database_path,
                                                            std::int64_t campaign_id) {
    auto db = storage::open_database(database_path);
    auto query = or_fail("Unable to prepare campaign attachments: ", [&] {
        return db.prepare("SELECT filename, content_type, data FROM campaign_attachments WHERE campaign_id = ?1 "
                          "ORDER BY id");
    });
    query.bind(1, campaign_id);
    const storage::Row row(query);
    std::vector<mail::MailAttachment> attachments;
    // Stepping and unpacking have separate wrappers, so the message tells a failed fetch from a
    // row that could not be converted. A campaign without files, or an unknown id, gives an empty
    // list and no error.
    while (or_fail("Unable to read campaign attachments: ", [&] { return query.step(); })) {
        attachments.push_back(or_fail("Unable to read a campaign attachment: ", [&] {
            // The bytes are copied by range, so zero bytes inside a file do not cut it short.
            const auto data = row.get<storage::Blob>("data");
            return mail::MailAttachment{row.get<std::string>("filename"), row.get<std::string>("content_type"),
                                        std::string(data.begin(), data.end())};
        }));
    }
    return attachments;
}

CampaignMaterial load_campaign_material(const std::filesystem::path& database_path, std::int64_t campaign_id) {
    CampaignMaterial material;
    // Content goes first because it throws for an unknown campaign, whereas the attachment read
    // would only return an empty list.
    material.content = load_campaign_content(database_path, campaign_id);
    material.attachments = load_campaign_attachments(database_path, campaign_id);
    return material;
}

} // namespace quill::delivery
