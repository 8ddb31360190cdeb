/*
 * Pins the JSON text that to_json_text writes for campaign records: key names, key order, and
 * which members come out as null when unset. Two builders supply a filled campaign and a filled
 * delivery, and two long constants hold the texts for an empty and a filled campaign. The single
 * test sets written text beside expected text and passes the lot to expect_goldens. The report
 * cases embed the campaign constants, so a change in how a campaign is written touches the
 * campaign cases and the report cases together.
 */
#include "records/campaigns_results.h"

#include <gtest/gtest.h>

#include "golden.h"

namespace quill::records {
namespace {

using commands::to_json_text;
using testing::expect_goldens;

// Expected text of a value-initialised Campaign. The signature id and name and the six timestamps
// from startedAt to cancelledAt are null when unset, while createdAt, updatedAt and the signature
// bodies are empty strings, so turning a plain member into an optional one changes this text.
// Adjacent raw literals join with nothing between them, so the comma that separates two pieces has
// to stand inside one of them.
const std::string kEmptyCampaign =
    R"({"id":0,"name":"","subject":"","messageFormat":"","htmlBody":"","textBody":"","listId":0,"listName":"",)"
    R"("listIds":[],"listNames":[],"status":"","delayMinSeconds":0,"delayMaxSeconds":0,"verifyBeforeSend":false,)"
    R"("unsubscribeEnabled":false,"recipientConsentFilter":"","recipientStatusFilter":"","signatureId":null,)"
    R"("signatureName":null,"signatureHtml":"","signatureText":"","attachments":[],"total":0,"successful":0,)"
    R"("failed":0,"suppressed":0,"pending":0,"createdAt":"","updatedAt":"","startedAt":null,"completedAt":null,)"
    R"("testSentAt":null,"reviewedAt":null,"scheduledAt":null,"cancelledAt":null,"repeatAfterSeconds":0,)"
    R"("ignoreSmtpDailyLimit":false,"smtpAccounts":[]})";

// Expected text for full_campaign(), kept by hand: a value changed in the builder has to be
// changed here too. The HTML bodies and the placeholder in the subject appear unescaped, and the
// lists keep the order in which the builder gives them.
const std::string kFullCampaign =
    R"({"id":8,"name":"Spring","subject":"Hi {{first_name}}","messageFormat":"html","htmlBody":"<p>Hi</p>",)"
    R"("textBody":"Hi","listId":2,"listName":"A, B","listIds":[2,5],"listNames":["A","B"],"status":"paused",)"
    R"("delayMinSeconds":30,"delayMaxSeconds":90,"verifyBeforeSend":true,"unsubscribeEnabled":true,)"
    R"("recipientConsentFilter":"opt_in","recipientStatusFilter":"subscribed","signatureId":3,)"
    R"("signatureName":"Sales","signatureHtml":"<b>S</b>","signatureText":"S",)"
    R"("attachments":[{"id":1,"filename":"a.pdf","contentType":"application/pdf","sizeBytes":1024}],)"
    R"("total":10,"successful":4,"failed":1,"suppressed":2,"pending":3,"createdAt":"2025-03-01 10:00:00",)"
    R"("updatedAt":"2025-03-02 10:00:00","startedAt":"s","completedAt":"c","testSentAt":"t","reviewedAt":"r",)"
    R"("scheduledAt":"d","cancelledAt":"x","repeatAfterSeconds":86400,"ignoreSmtpDailyLimit":true,)"
    R"("smtpAccounts":[{"smtpAccountId":4,"enabled":true,"campaignLimit":500},)"
    R"({"smtpAccountId":6,"enabled":false,"campaignLimit":20}]})";

// Gives the members that the JSON shows values other than their defaults, so a member the writer
// drops or leaves unset differs from kFullCampaign. Returns a fresh object per call, because the
// test needs one campaign on its own and another inside the report.
Campaign full_campaign() {
    Campaign c;
    c.id = 8;
    c.name = "Spring";
    c.subject = "Hi {{first_name}}";
    c.message_format = "html";
    c.html_body = "<p>Hi</p>";
    c.text_body = "Hi";
    c.list_id = 2;
    c.list_name = "A, B";
    c.list_ids = {2, 5};
    c.list_names = {"A", "B"};
    c.status = "paused";
    c.delay_min_seconds = 30;
    c.delay_max_seconds = 90;
    c.verify_before_send = true;
    c.unsubscribe_enabled = true;
    c.recipient_consent_filter = "opt_in";
    c.recipient_status_filter = "subscribed";
    c.signature_id = 3;
    c.signature_name = "Sales";
    c.signature_html = "<b>S</b>";
    c.signature_text = "S";
    c.attachments = {{1, "a.pdf", "application/pdf", 1024}};
    // The four outcome counts add up to the total, 4 + 1 + 2 + 3 = 10, and since no two are equal,
    // a count written under the wrong key shows up.
    c.total = 10;
    c.successful = 4;
    c.failed = 1;
    c.suppressed = 2;
    c.pending = 3;
    c.created_at = "2025-03-01 10:00:00";
    c.updated_at = "2025-03-02 10:00:00";
    // Six different letters in place of dates: a timestamp written under a neighbour's key shows
    // at once, and the letters are expected in the JSON unchanged, so writing must not parse or
    // reformat them.
    c.started_at = "s";
    c.completed_at = "c";
    c.test_sent_at = "t";
    c.reviewed_at = "r";
    c.scheduled_at = "d";
    c.cancelled_at = "x";
    c.repeat_after_seconds = 86400;
    c.ignore_smtp_daily_limit = true;
    c.smtp_accounts = {{4, true, 500}, {6, false, 20}};
    return c;
}

// Matches the campaign fixture: campaign_id 8 is the id set in full_campaign(), and
// smtp_account_id 4 is its first account. The members that are null in the empty Delivery case are
// filled here, so both of their forms are covered.
Delivery sent_delivery() {
    Delivery d;
    d.id = 100;
    d.campaign_id = 8;
    d.contact_id = 12;
    d.email = "ana@example.com";
    d.smtp_account_id = 4;
    d.smtp_account_name = "Main";
    d.status = "successful";
    d.attempt_count = 1;
    d.provider_response = "250 Ok";
    d.error_category = "";
    d.queued_at = "q";
    d.sent_at = "s";
    d.next_attempt_at = "n";
    d.updated_at = "u";
    return d;
}

TEST(CampaignsResults, GoldenTexts) {
    // Filled by position: campaign, deliveries, events, unsubscribe count, unsubscribes. The count
    // is a member of its own, given by hand next to a list of one entry, so the two must be kept
    // in step here. The mixed-case address shows that writing leaves letter case alone.
    CampaignReport report{full_campaign(),
                          {sent_delivery()},
                          {{"paused", "Paused by the user.", "2025-03-02 10:00:00"}},
                          1,
                          {{7, "Ana@Example.com", "Main", "message_id", "2025-03-02 11:00:00"}}};
    // An entry is a label, the written text and the expected text. In the report cases the
    // literals that follow the campaign constant are joined at compile time, and the constant,
    // being a std::string, makes the + a string concatenation.
    expect_goldens({
        {"Campaign empty", to_json_text(Campaign{}), kEmptyCampaign},
        {"Campaign full", to_json_text(full_campaign()), kFullCampaign},
        {"CampaignAttachment empty", to_json_text(CampaignAttachment{}),
         R"({"id":0,"filename":"","contentType":"","sizeBytes":0})"},
        {"CampaignStartCheck empty", to_json_text(CampaignStartCheck{}),
         R"({"recipientCount":0,"remainingDailyCapacity":0,"willExceedDailyLimit":false,"warning":""})"},
        {"CampaignStartCheck full", to_json_text(CampaignStartCheck{5, 4, true, "This campaign has 5 recipient(s)."}),
         R"({"recipientCount":5,"remainingDailyCapacity":4,"willExceedDailyLimit":true,)"
         R"("warning":"This campaign has 5 recipient(s)."})"},
        {"Delivery empty (no account yet)", to_json_text(Delivery{}),
         R"({"id":0,"campaignId":0,"contactId":0,"email":"","smtpAccountId":null,"smtpAccountName":null,)"
         R"("status":"","attemptCount":0,"providerResponse":"","errorCategory":"","queuedAt":"","sentAt":null,)"
         R"("nextAttemptAt":null,"updatedAt":""})"},
        {"Delivery full", to_json_text(sent_delivery()),
         R"({"id":100,"campaignId":8,"contactId":12,"email":"ana@example.com","smtpAccountId":4,)"
         R"("smtpAccountName":"Main","status":"successful","attemptCount":1,"providerResponse":"250 Ok",)"
         R"("errorCategory":"","queuedAt":"q","sentAt":"s","nextAttemptAt":"n","updatedAt":"u"})"},
        {"CampaignEvent empty", to_json_text(CampaignEvent{}), R"({"eventType":"","detail":"","createdAt":""})"},
        {"CampaignUnsubscribe empty", to_json_text(CampaignUnsubscribe{}),
         R"({"id":0,"email":"","accountName":"","attribution":"","detectedAt":""})"},
        {"CampaignReport empty", to_json_text(CampaignReport{}),
         R"({"campaign":)" + kEmptyCampaign +
             R"(,"deliveries":[],"events":[],"unsubscribeCount":0,"unsubscribes":[]})"},
        {"CampaignReport full", to_json_text(report),
         R"({"campaign":)" + kFullCampaign +
             R"(,"deliveries":[{"id":100,"campaignId":8,"contactId":12,"email":"ana@example.com",)"
             R"("smtpAccountId":4,"smtpAccountName":"Main","status":"successful","attemptCount":1,)"
             R"("providerResponse":"250 Ok","errorCategory":"","queuedAt":"q","sentAt":"s","nextAttemptAt":"n",)"
             R"("updatedAt":"u"}],"events":[{"eventType":"paused","detail":"Paused by the user.",)"
             R"("createdAt":"2025-03-02 10:00:00"}],"unsubscribeCount":1,"unsubscribes":[{"id":7,)"
             R"("email":"Ana@Example.com","accountName":"Main","attribution":"message_id",)"
             R"("detectedAt":"2025-03-02 11:00:00"}]})"},
        {"HtmlTemplate empty", to_json_text(HtmlTemplate{}),
         R"({"id":0,"name":"","templateFormat":"","htmlContent":"","textContent":"","createdAt":"",)"
         R"("updatedAt":""})"},
        {"HtmlTemplate full", to_json_text(HtmlTemplate{2, "Welcome", "plain", "", "Hello", "c", "u"}),
         R"({"id":2,"name":"Welcome","templateFormat":"plain","htmlContent":"","textContent":"Hello",)"
         R"("createdAt":"c","updatedAt":"u"})"},
        {"EmailSignature empty", to_json_text(EmailSignature{}),
         R"({"id":0,"name":"","htmlContent":"","textContent":"","isDefault":false,"createdAt":"","updatedAt":""})"},
        {"EmailSignature full", to_json_text(EmailSignature{3, "Sales", "<b>S</b>", "S", true, "c", "u"}),
         R"({"id":3,"name":"Sales","htmlContent":"<b>S</b>","textContent":"S","isDefault":true,"createdAt":"c",)"
         R"("updatedAt":"u"})"},
        {"SpintaxPreset empty", to_json_text(SpintaxPreset{}),
         R"({"id":0,"name":"","content":"","createdAt":"","updatedAt":""})"},
        {"SpintaxPreset full", to_json_text(SpintaxPreset{1, "Greeting", "{Hi|Hello}", "c", "u"}),
         R"({"id":1,"name":"Greeting","content":"{Hi|Hello}","createdAt":"c","updatedAt":"u"})"},
    });
}

} // namespace
} // namespace quill::records
