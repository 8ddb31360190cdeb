// What the sending loop reads of one campaign before it builds messages: the content and the settings around it,
// and the stored attachment files. Each read opens its own connection and closes it before returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/models.h"
#include "mail/unsubscribe.h"

namespace quill::delivery {

struct CampaignContent {
    std::string subject;
    std::string message_format; // "html" or "plain", as stored
    std::string html_body;
    std::string text_body;
    std::string signature_html;
    std::string signature_text;
    bool verify_before_send = false;
    std::int64_t delay_min_seconds = 0;
    std::int64_t delay_max_seconds = 0;
    std::int64_t max_retry_attempts = 0; // a setting, not a campaign column
    std::int64_t repeat_after_seconds = 0;
    bool ignore_smtp_daily_limit = false;
    std::string status;
    // Its monitoring flag is the footer switch: on only while monitoring is on in the settings and the campaign's
    // own unsubscribe option is set.
    mail::UnsubscribeSettings unsubscribe;
};

// Throws commands::UserError: "Unable to read campaign content: " and the cause, also for an unknown campaign.
CampaignContent load_campaign_content(const std::filesystem::path& database_path, std::int64_t campaign_id);

// The stored files in the order they were attached. Throws commands::UserError.
std::vector<mail::MailAttachment> load_campaign_attachments(const std::filesystem::path& database_path,
                                                            std::int64_t campaign_id);

// Everything a run of messages is built from, read once so that the files are not read again per recipient.
struct CampaignMaterial {
    CampaignContent content;
    std::vector<mail::MailAttachment> attachments;
};

CampaignMaterial load_campaign_material(const std::filesystem::path& database_path, std::int64_t campaign_id);

} // namespace quill::delivery
