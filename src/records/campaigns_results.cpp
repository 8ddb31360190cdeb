#include "records/campaigns_results.h"

#include <string>

namespace quill::records {

CampaignStartCheck make_campaign_start_check(std::int64_t recipient_count, std::int64_t remaining_daily_capacity,
                                             bool campaign_paused) {
    CampaignStartCheck check{recipient_count, remaining_daily_capacity, remaining_daily_capacity < recipient_count, ""};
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

void write_json(commands::JsonWriter& w, const CampaignAttachment& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("filename", r.filename);
    w.field("contentType", r.content_type);
    w.field("sizeBytes", r.size_bytes);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const Campaign& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("subject", r.subject);
    w.field("messageFormat", r.message_format);
    w.field("htmlBody", r.html_body);
    w.field("textBody", r.text_body);
    w.field("listId", r.list_id);
    w.field("listName", r.list_name);
    w.field("listIds", r.list_ids);
    w.field("listNames", r.list_names);
    w.field("status", r.status);
    w.field("delayMinSeconds", r.delay_min_seconds);
    w.field("delayMaxSeconds", r.delay_max_seconds);
    w.field("verifyBeforeSend", r.verify_before_send);
    w.field("unsubscribeEnabled", r.unsubscribe_enabled);
    w.field("recipientConsentFilter", r.recipient_consent_filter);
    w.field("recipientStatusFilter", r.recipient_status_filter);
    w.field("signatureId", r.signature_id);
    w.field("signatureName", r.signature_name);
    w.field("signatureHtml", r.signature_html);
    w.field("signatureText", r.signature_text);
    w.field("attachments", r.attachments);
    w.field("total", r.total);
    w.field("successful", r.successful);
    w.field("failed", r.failed);
    w.field("suppressed", r.suppressed);
    w.field("pending", r.pending);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.field("startedAt", r.started_at);
    w.field("completedAt", r.completed_at);
    w.field("testSentAt", r.test_sent_at);
    w.field("reviewedAt", r.reviewed_at);
    w.field("scheduledAt", r.scheduled_at);
    w.field("cancelledAt", r.cancelled_at);
    w.field("repeatAfterSeconds", r.repeat_after_seconds);
    w.field("ignoreSmtpDailyLimit", r.ignore_smtp_daily_limit);
    w.field("smtpAccounts", r.smtp_accounts);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const CampaignStartCheck& r) {
    w.begin_object();
    w.field("recipientCount", r.recipient_count);
    w.field("remainingDailyCapacity", r.remaining_daily_capacity);
    w.field("willExceedDailyLimit", r.will_exceed_daily_limit);
    w.field("warning", r.warning);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const Delivery& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("campaignId", r.campaign_id);
    w.field("contactId", r.contact_id);
    w.field("email", r.email);
    w.field("smtpAccountId", r.smtp_account_id);
    w.field("smtpAccountName", r.smtp_account_name);
    w.field("status", r.status);
    w.field("attemptCount", r.attempt_count);
    w.field("providerResponse", r.provider_response);
    w.field("errorCategory", r.error_category);
    w.field("queuedAt", r.queued_at);
    w.field("sentAt", r.sent_at);
    w.field("nextAttemptAt", r.next_attempt_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const CampaignEvent& r) {
    w.begin_object();
    w.field("eventType", r.event_type);
    w.field("detail", r.detail);
    w.field("createdAt", r.created_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const CampaignUnsubscribe& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("email", r.email);
    w.field("accountName", r.account_name);
    w.field("attribution", r.attribution);
    w.field("detectedAt", r.detected_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const CampaignReport& r) {
    w.begin_object();
    w.field("campaign", r.campaign);
    w.field("deliveries", r.deliveries);
    w.field("events", r.events);
    w.field("unsubscribeCount", r.unsubscribe_count);
    w.field("unsubscribes", r.unsubscribes);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const HtmlTemplate& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("templateFormat", r.template_format);
    w.field("htmlContent", r.html_content);
    w.field("textContent", r.text_content);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const EmailSignature& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("htmlContent", r.html_content);
    w.field("textContent", r.text_content);
    w.field("isDefault", r.is_default);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const SpintaxPreset& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("content", r.content);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

} // namespace quill::records
