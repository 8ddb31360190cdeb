// Argument records of campaigns and their content: saving, filters, repeat, schedule, start, test send,
// templates, signatures and spintax presets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/mail_args.h"
#include "records/shared_records.h"

namespace quill::records {

// The argument `input` of `save_campaign`: a new campaign when `id` is none.
struct SaveCampaignInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::string subject;
    std::string message_format;
    std::string html_body;
    std::string text_body;
    std::int64_t list_id = 0; // the target when `listIds` is empty
    std::vector<std::int64_t> list_ids;
    std::int64_t delay_min_seconds = 0;
    std::int64_t delay_max_seconds = 0;
    bool verify_before_send = false;
    bool unsubscribe_enabled = false;
    std::string recipient_consent_filter = "all";
    std::string recipient_status_filter = "subscribed";
    std::vector<CampaignSmtpSelection> smtp_accounts;
    std::optional<std::int64_t> signature_id;
    std::vector<CampaignAttachmentInput> attachments;

    static const commands::RecordSpec<SaveCampaignInput>& record_spec();
};

// The argument `input` of `set_campaign_recipient_filters`.
struct SetCampaignRecipientFiltersInput {
    std::int64_t campaign_id = 0;
    std::string recipient_consent_filter;
    std::string recipient_status_filter;

    static const commands::RecordSpec<SetCampaignRecipientFiltersInput>& record_spec();
};

// The argument `input` of `set_campaign_repeat`: 0 seconds for no repeat.
struct SetCampaignRepeatInput {
    std::int64_t campaign_id = 0;
    std::int64_t repeat_after_seconds = 0;

    static const commands::RecordSpec<SetCampaignRepeatInput>& record_spec();
};

// The argument `input` of `schedule_campaign`; the time text is interpreted by the command.
struct ScheduleCampaignInput {
    std::int64_t campaign_id = 0;
    std::string scheduled_at;

    static const commands::RecordSpec<ScheduleCampaignInput>& record_spec();
};

// The argument `input` of `start_campaign`.
struct StartCampaignInput {
    std::int64_t campaign_id = 0;
    bool ignore_smtp_daily_limit = false;

    static const commands::RecordSpec<StartCampaignInput>& record_spec();
};

// The argument `input` of `test_send_campaign`.
struct TestSendInput {
    std::int64_t campaign_id = 0;
    std::int64_t smtp_account_id = 0;
    std::string recipient;

    static const commands::RecordSpec<TestSendInput>& record_spec();
};

// The argument `input` of `save_signature`: a new signature when `id` is none.
struct SaveSignatureInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::string html_content;
    std::string text_content;
    bool is_default = false;

    static const commands::RecordSpec<SaveSignatureInput>& record_spec();
};

// The argument `input` of `save_html_template`: a new template when `id` is none.
struct SaveHtmlTemplateInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::string template_format;
    std::string html_content;
    std::string text_content;

    static const commands::RecordSpec<SaveHtmlTemplateInput>& record_spec();
};

// The argument `input` of `save_spintax_preset`: a new preset when `id` is none.
struct SaveSpintaxPresetInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::string content;

    static const commands::RecordSpec<SaveSpintaxPresetInput>& record_spec();
};

} // namespace quill::records
