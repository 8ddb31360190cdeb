/*
 * Defines the JSON form of the campaign, report and content results, and for values that come from
 * a table also the column each one is paired with. A record_spec() builds its list on first use,
 * and C++ makes that one-time construction safe between threads; the returned reference stays
 * valid until the program's statics are destroyed. Each write_json() overload passes its record to
 * the matching list. Fields follow the declaration order of the structs here, not the byte order
 * of the keys as in the bridge records. Larger records nest smaller ones: a report holds a
 * campaign, which in turn holds attachments.
 */
#include "records/campaigns_results.h"

#include "commands/arg_reader.h"

namespace quill::records {

// The four fields describe the file without its content. A column name and a JSON key differ only
// in style here, as in "sizeBytes" and size_bytes, but they are separate strings and have to be
// changed separately.
const commands::RecordSpec<CampaignAttachment>& CampaignAttachment::record_spec() {
    using R = CampaignAttachment;
    // `auto` without a reference stores the finished list as an object of its own. Binding a
    // reference to the end of the call chain instead could leave it pointing into the temporary
    // that started the chain.
    static const auto spec = commands::RecordSpec<R>("CampaignAttachment")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("filename", &R::filename, commands::Column{"filename"})
                                 .required("contentType", &R::content_type, commands::Column{"content_type"})
                                 .required("sizeBytes", &R::size_bytes, commands::Column{"size_bytes"});
    return spec;
}

// Output goes through the shared list, so a new field is added in the struct and in record_spec(),
// and this function stays as it is.
void write_json(commands::JsonWriter& w, const CampaignAttachment& r) {
    CampaignAttachment::record_spec().write(w, r);
}

// Most fields name a column of the same row. The list name, the list ids and names, the
// attachments and the SMTP accounts name none, because each campaign can have several of them; the
// code that loads a campaign has to fill these five members separately, or they stay at their
// empty defaults.
const commands::RecordSpec<Campaign>& Campaign::record_spec() {
    using R = Campaign;
    // The optional members, such as the signature id and the start time, are also declared with
    // required(), whereas the argument records use optional() for members of that kind. The
    // signature's name, HTML and text are paired with columns under their own aliases, so a query
    // that feeds this list has to supply signature_name, signature_html and signature_text beside
    // the campaign's own columns.
    static const auto spec =
        commands::RecordSpec<R>("Campaign")
            .required("id", &R::id, commands::Column{"id"})
            .required("name", &R::name, commands::Column{"name"})
            .required("subject", &R::subject, commands::Column{"subject"})
            .required("messageFormat", &R::message_format, commands::Column{"message_format"})
            .required("htmlBody", &R::html_body, commands::Column{"html_body"})
            .required("textBody", &R::text_body, commands::Column{"text_body"})
            .required("listId", &R::list_id, commands::Column{"list_id"})
            .required("listName", &R::list_name)
            .required("listIds", &R::list_ids)
            .required("listNames", &R::list_names)
            .required("status", &R::status, commands::Column{"status"})
            .required("delayMinSeconds", &R::delay_min_seconds, commands::Column{"delay_min_seconds"})
            .required("delayMaxSeconds", &R::delay_max_seconds, commands::Column{"delay_max_seconds"})
            .required("verifyBeforeSend", &R::verify_before_send, commands::Column{"verify_before_send"})
            .required("unsubscribeEnabled", &R::unsubscribe_enabled, commands::Column{"unsubscribe_enabled"})
            .required("recipientConsentFilter", &R::recipient_consent_filter,
                      commands::Column{"recipient_consent_filter"})
            .required("recipientStatusFilter", &R::recipient_status_filter, commands::Column{"recipient_status_filter"})
            .required("signatureId", &R::signature_id, commands::Column{"signature_id"})
            .required("signatureName", &R::signature_name, commands::Column{"signature_name"})
            .required("signatureHtml", &R::signature_html, commands::Column{"signature_html"})
            .required("signatureText", &R::signature_text, commands::Column{"signature_text"})
            .required("attachments", &R::attachments)
            .required("total", &R::total, commands::Column{"total"})
            .required("successful", &R::successful, commands::Column{"successful"})
            .required("failed", &R::failed, commands::Column{"failed"})
            .required("suppressed", &R::suppressed, commands::Column{"suppressed"})
            .required("pending", &R::pending, commands::Column{"pending"})
            .required("createdAt", &R::created_at, commands::Column{"created_at"})
            .required("updatedAt", &R::updated_at, commands::Column{"updated_at"})
            .required("startedAt", &R::started_at, commands::Column{"started_at"})
            .required("completedAt", &R::completed_at, commands::Column{"completed_at"})
            .required("testSentAt", &R::test_sent_at, commands::Column{"test_sent_at"})
            .required("reviewedAt", &R::reviewed_at, commands::Column{"reviewed_at"})
            .required("scheduledAt", &R::scheduled_at, commands::Column{"scheduled_at"})
            .required("cancelledAt", &R::cancelled_at, commands::Column{"cancelled_at"})
            .required("repeatAfterSeconds", &R::repeat_after_seconds, commands::Column{"repeat_after_seconds"})
            .required("ignoreSmtpDailyLimit", &R::ignore_smtp_daily_limit, commands::Column{"ignore_smtp_daily_limit"})
            .required("smtpAccounts", &R::smtp_accounts);
    return spec;
}

// The nested attachments and SMTP selections are part of the same list, so they need no separate
// call here.
void write_json(commands::JsonWriter& w, const Campaign& r) {
    Campaign::record_spec().write(w, r);
}

// This record has no columns at all: it is a computed answer, not a stored row. The list passes on
// the two counts, the flag and the warning as they are and does not check that they agree.
const commands::RecordSpec<CampaignStartCheck>& CampaignStartCheck::record_spec() {
    using R = CampaignStartCheck;
    static const auto spec = commands::RecordSpec<R>("CampaignStartCheck")
                                 .required("recipientCount", &R::recipient_count)
                                 .required("remainingDailyCapacity", &R::remaining_daily_capacity)
                                 .required("willExceedDailyLimit", &R::will_exceed_daily_limit)
                                 .required("warning", &R::warning);
    return spec;
}

void write_json(commands::JsonWriter& w, const CampaignStartCheck& r) {
    CampaignStartCheck::record_spec().write(w, r);
}

// One delivery as a flat row. The account's id and name are two separate fields, so a reader need
// not look up the account to show its name.
const commands::RecordSpec<Delivery>& Delivery::record_spec() {
    using R = Delivery;
    // The column smtp_account_name has to be present under exactly this name in a query that fills
    // the record, even if the name itself is stored with the account. The same holds for email
    // beside contact_id.
    static const auto spec =
        commands::RecordSpec<R>("Delivery")
            .required("id", &R::id, commands::Column{"id"})
            .required("campaignId", &R::campaign_id, commands::Column{"campaign_id"})
            .required("contactId", &R::contact_id, commands::Column{"contact_id"})
            .required("email", &R::email, commands::Column{"email"})
            .required("smtpAccountId", &R::smtp_account_id, commands::Column{"smtp_account_id"})
            .required("smtpAccountName", &R::smtp_account_name, commands::Column{"smtp_account_name"})
            .required("status", &R::status, commands::Column{"status"})
            .required("attemptCount", &R::attempt_count, commands::Column{"attempt_count"})
            .required("providerResponse", &R::provider_response, commands::Column{"provider_response"})
            .required("errorCategory", &R::error_category, commands::Column{"error_category"})
            .required("queuedAt", &R::queued_at, commands::Column{"queued_at"})
            .required("sentAt", &R::sent_at, commands::Column{"sent_at"})
            .required("nextAttemptAt", &R::next_attempt_at, commands::Column{"next_attempt_at"})
            .required("updatedAt", &R::updated_at, commands::Column{"updated_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const Delivery& r) {
    Delivery::record_spec().write(w, r);
}

// Events carry neither an id nor the campaign's id. Inside a report the surrounding campaign gives
// the context; used alone, the record does not tell which campaign it belongs to.
const commands::RecordSpec<CampaignEvent>& CampaignEvent::record_spec() {
    using R = CampaignEvent;
    // The detail is written as one text value, so a consumer gets no separate fields out of it.
    static const auto spec = commands::RecordSpec<R>("CampaignEvent")
                                 .required("eventType", &R::event_type, commands::Column{"event_type"})
                                 .required("detail", &R::detail, commands::Column{"detail"})
                                 .required("createdAt", &R::created_at, commands::Column{"created_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const CampaignEvent& r) {
    CampaignEvent::record_spec().write(w, r);
}

// All five values are paired with columns, so grouping by sender address has to happen before the
// rows reach this list; nothing here merges two rows with the same email.
const commands::RecordSpec<CampaignUnsubscribe>& CampaignUnsubscribe::record_spec() {
    using R = CampaignUnsubscribe;
    static const auto spec = commands::RecordSpec<R>("CampaignUnsubscribe")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("email", &R::email, commands::Column{"email"})
                                 .required("accountName", &R::account_name, commands::Column{"account_name"})
                                 .required("attribution", &R::attribution, commands::Column{"attribution"})
                                 .required("detectedAt", &R::detected_at, commands::Column{"detected_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const CampaignUnsubscribe& r) {
    CampaignUnsubscribe::record_spec().write(w, r);
}

// Gathers the complete report in one object. None of the fields names a column, since the parts
// come from different records; the caller loads the campaign, deliveries, events and unsubscribes
// first and then writes the whole.
const commands::RecordSpec<CampaignReport>& CampaignReport::record_spec() {
    using R = CampaignReport;
    // The count is a field of its own and is not taken from the length of the list that follows
    // it. If three entries are added and the count is left at its initial 0, the output says 0
    // beside three entries.
    static const auto spec = commands::RecordSpec<R>("CampaignReport")
                                 .required("campaign", &R::campaign)
                                 .required("deliveries", &R::deliveries)
                                 .required("events", &R::events)
                                 .required("unsubscribeCount", &R::unsubscribe_count)
                                 .required("unsubscribes", &R::unsubscribes);
    return spec;
}

void write_json(commands::JsonWriter& w, const CampaignReport& r) {
    CampaignReport::record_spec().write(w, r);
}

// The keys name, templateFormat, htmlContent and textContent match those of SaveHtmlTemplateInput,
// so a loaded template can be edited and sent back under the same names. Renaming a key here
// without the other breaks that round trip.
const commands::RecordSpec<HtmlTemplate>& HtmlTemplate::record_spec() {
    using R = HtmlTemplate;
    static const auto spec = commands::RecordSpec<R>("HtmlTemplate")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("name", &R::name, commands::Column{"name"})
                                 .required("templateFormat", &R::template_format, commands::Column{"template_format"})
                                 .required("htmlContent", &R::html_content, commands::Column{"html_content"})
                                 .required("textContent", &R::text_content, commands::Column{"text_content"})
                                 .required("createdAt", &R::created_at, commands::Column{"created_at"})
                                 .required("updatedAt", &R::updated_at, commands::Column{"updated_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const HtmlTemplate& r) {
    HtmlTemplate::record_spec().write(w, r);
}

// Shares its key names with SaveSignatureInput and adds the two times, which that input does not
// declare.
const commands::RecordSpec<EmailSignature>& EmailSignature::record_spec() {
    using R = EmailSignature;
    // The HTML and text members have the same type, so exchanging their pointers would compile and
    // silently swap the two versions of the signature.
    static const auto spec = commands::RecordSpec<R>("EmailSignature")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("name", &R::name, commands::Column{"name"})
                                 .required("htmlContent", &R::html_content, commands::Column{"html_content"})
                                 .required("textContent", &R::text_content, commands::Column{"text_content"})
                                 .required("isDefault", &R::is_default, commands::Column{"is_default"})
                                 .required("createdAt", &R::created_at, commands::Column{"created_at"})
                                 .required("updatedAt", &R::updated_at, commands::Column{"updated_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const EmailSignature& r) {
    EmailSignature::record_spec().write(w, r);
}

// The content is passed on as stored text; no variant is chosen and no spintax is expanded on the
// way out.
const commands::RecordSpec<SpintaxPreset>& SpintaxPreset::record_spec() {
    using R = SpintaxPreset;
    static const auto spec = commands::RecordSpec<R>("SpintaxPreset")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("name", &R::name, commands::Column{"name"})
                                 .required("content", &R::content, commands::Column{"content"})
                                 .required("createdAt", &R::created_at, commands::Column{"created_at"})
                                 .required("updatedAt", &R::updated_at, commands::Column{"updated_at"});
    return spec;
}

// This writes a single preset; the key order comes from the list above.
void write_json(commands::JsonWriter& w, const SpintaxPreset& r) {
    SpintaxPreset::record_spec().write(w, r);
}

} // namespace quill::records
