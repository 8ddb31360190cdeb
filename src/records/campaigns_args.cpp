/*
 * Declares how the `input` objects of the campaign and content commands map onto their C++
 * records. Each record_spec() pairs the camelCase JSON keys with struct members and marks them as
 * required, optional or defaulted; the list is built on the first call and shared by later ones.
 * The lists hold no range or cross-field checks, so a delay minimum above the maximum, for
 * instance, has to be caught by the command that uses the record.
 */
#include "records/campaigns_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

using commands::RecordSpec;

// Four keys may be left out and then take the values given here, which repeat the member
// initialisers in the struct; change both together. With "listId": 7 and no "listIds", list_ids is
// empty and list 7 is the target. "listId" is required even when "listIds" names the targets.
const RecordSpec<SaveCampaignInput>& SaveCampaignInput::record_spec() {
    using R = SaveCampaignInput;
    static const auto spec =
        RecordSpec<R>("SaveCampaignInput")
            .optional("id", &R::id)
            .required("name", &R::name)
            .required("subject", &R::subject)
            .required("messageFormat", &R::message_format)
            .required("htmlBody", &R::html_body)
            .required("textBody", &R::text_body)
            .required("listId", &R::list_id)
            .defaulted("listIds", &R::list_ids, std::vector<std::int64_t>())
            .required("delayMinSeconds", &R::delay_min_seconds)
            .required("delayMaxSeconds", &R::delay_max_seconds)
            .required("verifyBeforeSend", &R::verify_before_send)
            .defaulted("unsubscribeEnabled", &R::unsubscribe_enabled, false)
            .defaulted("recipientConsentFilter", &R::recipient_consent_filter, std::string("all"))
            .defaulted("recipientStatusFilter", &R::recipient_status_filter, std::string("subscribed"))
            .required("smtpAccounts", &R::smtp_accounts)
            .optional("signatureId", &R::signature_id)
            .required("attachments", &R::attachments);
    return spec;
}

// Both filters are required here, unlike in SaveCampaignInput, where they fall back to "all" and
// "subscribed". A caller that changes one filter must therefore send the current value of the
// other as well.
const RecordSpec<SetCampaignRecipientFiltersInput>& SetCampaignRecipientFiltersInput::record_spec() {
    using R = SetCampaignRecipientFiltersInput;
    static const auto spec = RecordSpec<R>("SetCampaignRecipientFiltersInput")
                                 .required("campaignId", &R::campaign_id)
                                 .required("recipientConsentFilter", &R::recipient_consent_filter)
                                 .required("recipientStatusFilter", &R::recipient_status_filter);
    return spec;
}

const RecordSpec<SetCampaignRepeatInput>& SetCampaignRepeatInput::record_spec() {
    using R = SetCampaignRepeatInput;
    // The seconds are required, so turning the repeat off means sending 0, not leaving the key
    // out; one day would be 86400.
    static const auto spec = RecordSpec<R>("SetCampaignRepeatInput")
                                 .required("campaignId", &R::campaign_id)
                                 .required("repeatAfterSeconds", &R::repeat_after_seconds);
    return spec;
}

const RecordSpec<ScheduleCampaignInput>& ScheduleCampaignInput::record_spec() {
    using R = ScheduleCampaignInput;
    // The time stays plain text here, so a malformed time passes this list and must be handled by
    // the command.
    static const auto spec = RecordSpec<R>("ScheduleCampaignInput")
                                 .required("campaignId", &R::campaign_id)
                                 .required("scheduledAt", &R::scheduled_at);
    return spec;
}

const RecordSpec<StartCampaignInput>& StartCampaignInput::record_spec() {
    using R = StartCampaignInput;
    // The limit flag has no default: the caller has to state false as well as true.
    static const auto spec = RecordSpec<R>("StartCampaignInput")
                                 .required("campaignId", &R::campaign_id)
                                 .required("ignoreSmtpDailyLimit", &R::ignore_smtp_daily_limit);
    return spec;
}

// Both ids are 64-bit integers, so swapping their member pointers would still compile and send the
// wrong account id as the campaign.
const RecordSpec<TestSendInput>& TestSendInput::record_spec() {
    using R = TestSendInput;
    static const auto spec = RecordSpec<R>("TestSendInput")
                                 .required("campaignId", &R::campaign_id)
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("recipient", &R::recipient);
    return spec;
}

const RecordSpec<SaveSignatureInput>& SaveSignatureInput::record_spec() {
    using R = SaveSignatureInput;
    // Only the id may be absent, which means a new signature. An update has to carry the whole
    // content and the default flag, not just the changed fields.
    static const auto spec = RecordSpec<R>("SaveSignatureInput")
                                 .optional("id", &R::id)
                                 .required("name", &R::name)
                                 .required("htmlContent", &R::html_content)
                                 .required("textContent", &R::text_content)
                                 .required("isDefault", &R::is_default);
    return spec;
}

const RecordSpec<SaveHtmlTemplateInput>& SaveHtmlTemplateInput::record_spec() {
    using R = SaveHtmlTemplateInput;
    // Both the HTML and the text content are required keys, whichever format is named.
    static const auto spec = RecordSpec<R>("SaveHtmlTemplateInput")
                                 .optional("id", &R::id)
                                 .required("name", &R::name)
                                 .required("templateFormat", &R::template_format)
                                 .required("htmlContent", &R::html_content)
                                 .required("textContent", &R::text_content);
    return spec;
}

const RecordSpec<SaveSpintaxPresetInput>& SaveSpintaxPresetInput::record_spec() {
    using R = SaveSpintaxPresetInput;
    // An absent id stays distinct from an id of 0, because the member is an optional.
    static const auto spec = RecordSpec<R>("SaveSpintaxPresetInput")
                                 .optional("id", &R::id)
                                 .required("name", &R::name)
                                 .required("content", &R::content);
    return spec;
}

} // namespace quill::records
