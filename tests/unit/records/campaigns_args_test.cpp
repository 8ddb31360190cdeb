/*
 * Checks how campaign records and the related schedule, repeat, test-send, signature, template and
 * spintax records are read from JSON. The campaign gets the closest look because some of its
 * fields have defaults: helpers change one key of a minimal object, or cut a complete array to a
 * given length. One test looks at the values after reading, including those defaults, and a table
 * compares the reader's answers for accepted and refused input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "args_test_util.h"
#include "records/campaigns_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

// Each constant is the refusal function for one record, so rows for different records can share
// the table.
constexpr auto campaign = refusal<SaveCampaignInput>;
constexpr auto filters = refusal<SetCampaignRecipientFiltersInput>;
constexpr auto repeat = refusal<SetCampaignRepeatInput>;
constexpr auto schedule = refusal<ScheduleCampaignInput>;
constexpr auto start = refusal<StartCampaignInput>;
constexpr auto test_send = refusal<TestSendInput>;
constexpr auto signature = refusal<SaveSignatureInput>;
constexpr auto html_template = refusal<SaveHtmlTemplateInput>;
constexpr auto spintax = refusal<SaveSpintaxPresetInput>;

// A campaign with its required keys only.
constexpr std::string_view kCampaign =
    R"({"name": "N", "subject": "S", "messageFormat": "html", "htmlBody": "H", "textBody": "T", "listId": 2,
        "delayMinSeconds": 30, "delayMaxSeconds": 60, "verifyBeforeSend": false,
        "smtpAccounts": [{"smtpAccountId": 1, "enabled": true, "campaignLimit": 500}, [2, false, 10]],
        "attachments": []})";

// Keys are matched exactly, so a name that is not yet in the object is added next to the existing
// ones instead of replacing one. The value must be valid JSON text, with quotes around strings.
std::string campaign_with(const std::string& key, std::string_view value) {
    auto object = nlohmann::json::parse(kCampaign);
    object[key] = nlohmann::json::parse(value);
    return object.dump();
}

// Meant for keys that kCampaign contains; for another key the text would stay valid and the row
// would answer "read".
std::string campaign_without(const std::string& key) {
    auto object = nlohmann::json::parse(kCampaign);
    object.erase(key);
    return object.dump();
}

// The first `n` elements of the campaign's array form.
std::string campaign_array(std::size_t n) {
    // All 17 elements in field order. Counting from 0, the ones with defaults are listIds at 7,
    // unsubscribeEnabled at 11 and the consent and status filters at 12 and 13. These positions
    // explain the lengths reported in the table below.
    const auto full = nlohmann::json::parse(
        R"([null, "N", "S", "html", "H", "T", 2, [2], 30, 60, false, true, "opt_in", "all", [[1, true, 5]], null, []])");
    auto out = nlohmann::json::array();
    // The argument must not exceed 17, because indexing a const JSON array past its end is
    // undefined.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(full[i]);
    return out.dump();
}

// Reads the minimal object to see the defaults, then the complete array to see that given values
// replace them.
TEST(CampaignsArgs, CampaignDefaultsAndMixedSelections) {
    const auto r = read_text<SaveCampaignInput>(kCampaign);
    EXPECT_FALSE(r.id.has_value());
    EXPECT_TRUE(r.list_ids.empty());
    EXPECT_FALSE(r.unsubscribe_enabled);
    // The two filters start from different values, "all" for consent and "subscribed" for status,
    // so a campaign that names neither is still limited by status.
    EXPECT_EQ(r.recipient_consent_filter, "all");
    EXPECT_EQ(r.recipient_status_filter, "subscribed");
    EXPECT_FALSE(r.signature_id.has_value());
    // The object and the array entry in kCampaign must give the same kind of record, in the order
    // they were listed.
    EXPECT_EQ(r.smtp_accounts, (std::vector<CampaignSmtpSelection>{{1, true, 500}, {2, false, 10}}));

    // The array gives list ids and a consent filter that differ from the defaults checked above,
    // which shows that they were taken from the input.
    const auto array_form = read_text<SaveCampaignInput>(campaign_array(17));
    EXPECT_EQ(array_form.list_ids, std::vector<std::int64_t>{2});
    EXPECT_EQ(array_form.recipient_consent_filter, "opt_in");
    // A key differing only in case is another key: `listIds` keeps its default.
    EXPECT_TRUE(read_text<SaveCampaignInput>(campaign_with("ListIds", "[4]")).list_ids.empty());
}

TEST(CampaignsArgs, Refusals) {
    // A short array fills missing elements that have defaults and reports the index of the next
    // required one. With 7 elements, listIds at 7 is filled and delayMinSeconds at 8 is missing,
    // so the answer is length 8, the same as for 8 elements. With 11, the three defaults at 11 to
    // 13 are filled and smtpAccounts at 14 is reported. A default covers only an absent key: null
    // is refused for listIds or a filter, yet accepted for the optional ids.
    const ReadCase cases[] = {
        {campaign, campaign_without("listId"), "missing field `listId`"},
        {campaign, campaign_without("attachments"), "missing field `attachments`"},
        {campaign, campaign_without("smtpAccounts"), "missing field `smtpAccounts`"},
        {campaign, R"({"attachments": []})", "missing field `name`"},
        {campaign, campaign_with("recipientConsentFilter", "null"), "invalid type: null, expected a string"},
        {campaign, campaign_with("unsubscribeEnabled", "null"), "invalid type: null, expected a boolean"},
        {campaign, campaign_with("listIds", "null"), "invalid type: null, expected a sequence"},
        {campaign, campaign_with("id", "null"), "read"},
        {campaign, campaign_with("signatureId", "null"), "read"},
        {campaign, campaign_with("delayMinSeconds", "30.0"), "invalid type: floating point `30.0`, expected i64"},
        {campaign, campaign_with("delayMinSeconds", R"("30")"), R"(invalid type: string "30", expected i64)"},
        {campaign, campaign_with("delayMinSeconds", "-5"), "read"},
        {campaign, campaign_with("verifyBeforeSend", "1"), "invalid type: integer `1`, expected a boolean"},
        {campaign, campaign_with("smtpAccounts", R"([{"smtpAccountId": 1, "enabled": true}])"),
         "missing field `campaignLimit`"},
        {campaign, campaign_with("smtpAccounts", "[[1, true]]"),
         "invalid length 2, expected struct CampaignSmtpSelection with 3 elements"},
        {campaign, campaign_with("smtpAccounts", "[[1, true, 1e3]]"),
         "invalid type: floating point `1000.0`, expected i64"},
        {campaign, campaign_with("attachments", "[5]"),
         "invalid type: integer `5`, expected struct CampaignAttachmentInput"},
        // Arrays cut short report the next field without a default.
        {campaign, campaign_array(6), "invalid length 6, expected struct SaveCampaignInput with 17 elements"},
        {campaign, campaign_array(7), "invalid length 8, expected struct SaveCampaignInput with 17 elements"},
        {campaign, campaign_array(8), "invalid length 8, expected struct SaveCampaignInput with 17 elements"},
        {campaign, campaign_array(11), "invalid length 14, expected struct SaveCampaignInput with 17 elements"},
        {campaign, campaign_array(14), "invalid length 14, expected struct SaveCampaignInput with 17 elements"},
        {campaign, campaign_array(16), "invalid length 16, expected struct SaveCampaignInput with 17 elements"},
        {campaign, "true", "invalid type: boolean `true`, expected struct SaveCampaignInput"},

        {filters, R"({"campaignId": 1, "recipientConsentFilter": "all"})", "missing field `recipientStatusFilter`"},
        {filters, R"({"campaignId": 1, "recipientConsentFilter": "all", "recipientStatusFilter": "Subscribed"})",
         "read"},
        {filters, R"([1, "all"])",
         "invalid length 2, expected struct SetCampaignRecipientFiltersInput with 3 elements"},
        {repeat, R"({"campaignId": 1, "repeatAfterSeconds": -60})", "read"},
        {repeat, R"({"campaignId": 1})", "missing field `repeatAfterSeconds`"},
        {schedule, R"({"campaignId": 1, "scheduledAt": "tomorrow"})", "read"},
        {schedule, R"({"campaignId": 1, "scheduledAt": null})", "invalid type: null, expected a string"},
        {start, R"({"campaignId": 5})", "missing field `ignoreSmtpDailyLimit`"},
        {start, R"([5, true])", "read"},
        {start, R"([5, true, 1])", "invalid length 3, expected fewer elements in array"},
        {test_send, R"([1, 0, "a@b.c"])", "read"},
        {test_send, R"([1, 0])", "invalid length 2, expected struct TestSendInput with 3 elements"},
        {signature, R"([null, "N", "<b>x</b>", "x", true])", "read"},
        {signature, R"([null, "N", "<b>x</b>", "x"])",
         "invalid length 4, expected struct SaveSignatureInput with 5 elements"},
        {html_template, R"({"name": "A", "templateFormat": "html", "htmlContent": "x", "textContent": ""})", "read"},
        {html_template, R"({"name": "A", "templateFormat": "html", "htmlContent": "x"})",
         "missing field `textContent`"},
        {html_template, R"([null, "A", "plain", "", "x"])", "read"},
        {html_template, R"(["A", "plain", "", "x"])", R"(invalid type: string "A", expected i64)"},
        {spintax, R"({"id": null, "name": "N", "content": "{Hi|Hello}"})", "read"},
        {spintax, R"({"name": "N", "content": "{Hi|Hello}"})", "read"},
        {spintax, R"({"id": "3", "name": "N", "content": ""})", R"(invalid type: string "3", expected i64)"},
        {spintax, R"([null, "N"])", "invalid length 2, expected struct SaveSpintaxPresetInput with 3 elements"},
    };
    // Rows answering "read" also mark what the reader leaves unchecked: a delay of -5, a repeat of
    // -60 seconds and the schedule text "tomorrow" all pass, because only types and presence are
    // tested here. Whole numbers written as 30.0 or 1e3 are refused, since the JSON parser stores
    // them as floating point.
    testing::expect_cases(cases);
}

} // namespace
} // namespace quill::records
