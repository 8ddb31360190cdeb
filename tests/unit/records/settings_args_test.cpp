/*
 * Reads the SaveAppSettingsInput record from JSON text and checks its defaults, its refusals and
 * its printed form. The inputs start from one complete object, full_settings(), and the helpers
 * derive variants from copies of it: one key replaced, some keys removed, or only the values as an
 * array. The tests then look at the fields read, compare exact outcomes in a table where "read"
 * means accepted, or search the printed text to make sure that secret values are masked.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "args_test_util.h"
#include "records/settings_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

constexpr auto settings = refusal<SaveAppSettingsInput>;

// The 33 keys in declaration order with sound values.
const nlohmann::ordered_json& full_settings() {
    // Parsed once and shared, so callers change copies. The ordered type is needed because
    // settings_array() takes the values by position; the plain json type would sort the keys. Both
    // secret values contain the same marker text, which the print test searches for.
    static const auto value = nlohmann::ordered_json::parse(R"({
        "language": "en", "appearance": "dark", "layoutTheme": "office", "defaultSmtpLimit": 500,
        "verifyBeforeImport": true, "verifyBeforeSend": false, "delayMinSeconds": 30, "delayMaxSeconds": 90,
        "maxRetryAttempts": 3, "aiProvider": "openai", "aiModel": "m", "aiApiKey": "sk-very-secret",
        "clearAiApiKey": false, "backgroundMode": true, "startAtLogin": false, "notificationsEnabled": true,
        "inboxNotificationsEnabled": true, "unsubscribeMonitoringEnabled": true, "unsubscribeFooterEn": "Reply STOP",
        "unsubscribeFooterMs": "Balas STOP", "unsubscribeFooterZhCn": "STOP", "unsubscribeFooters": {"en": "Reply STOP"},
        "autoReplyProcessExistingOnStartup": false, "offHoursAutoReplyEnabled": true,
        "offHoursBusinessDays": [1, 2, 3, 4, 5], "offHoursBusinessStart": "09:00", "offHoursBusinessEnd": "17:00",
        "offHoursDefaultLanguage": "en", "offHoursReplies": {"en": {"subject": "Closed", "body": "Back soon"}},
        "googleAnalyticsEnabled": false, "googleAnalyticsPropertyId": "",
        "googleAnalyticsCredentialsJson": "{\"private_key\": \"pk-very-secret\"}",
        "clearGoogleAnalyticsCredentials": false})");
    return value;
}

// The value is JSON text, so a string needs its own quotes inside the argument. Replacing an
// existing key keeps its place in the order.
std::string settings_with(const std::string& key, std::string_view value) {
    auto object = full_settings();
    object[key] = nlohmann::ordered_json::parse(value);
    return object.dump();
}

std::string settings_without(std::initializer_list<std::string> keys) {
    // Without a reference, auto makes a copy here, so erasing keys leaves the shared object whole.
    auto object = full_settings();
    for (const auto& key : keys)
        object.erase(key);
    return object.dump();
}

// The first `n` values of the array form.
std::string settings_array(std::size_t n) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& [key, value] : full_settings().items())
        if (out.size() < n) out.push_back(value);
    // There are only 33 values to take, so asking for 34 adds one surplus element. A larger n
    // would give 34 as well.
    if (n > out.size()) out.push_back(false);
    return out.dump();
}

TEST(SettingsArgs, DefaultsAndTheSettingsRecordSpreadBack) {
    const auto r = read_text<SaveAppSettingsInput>(
        settings_without({"layoutTheme", "inboxNotificationsEnabled", "unsubscribeFooters", "aiApiKey",
                          "googleAnalyticsCredentialsJson"}));
    // The key was removed, so "office" comes from the record's default, although the full settings
    // hold the same word. The notification flag is the clearer case: true in the full settings,
    // false by default.
    EXPECT_EQ(r.layout_theme, "office");
    EXPECT_FALSE(r.inbox_notifications_enabled);
    EXPECT_TRUE(r.unsubscribe_footers.empty());
    EXPECT_FALSE(r.ai_api_key.has_value());
    EXPECT_FALSE(r.google_analytics_credentials_json.has_value());

    // What the front end sends: the last settings record with the secret fields set over it.
    auto spread = full_settings();
    // The two "Configured" keys are not fields of the input record and must be skipped. The null
    // key then reads as no value given.
    spread["aiApiKeyConfigured"] = true;
    spread["googleAnalyticsCredentialsConfigured"] = false;
    spread["aiApiKey"] = nullptr;
    const auto back = read_text<SaveAppSettingsInput>(spread.dump());
    EXPECT_FALSE(back.ai_api_key.has_value());
    EXPECT_EQ(back.off_hours_replies.at("en"), (OffHoursReply{"Closed", "Back soon"}));
    EXPECT_EQ(back.off_hours_business_days, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // With all 33 elements the array form fills the same fields by position, the optional key and
    // the footer map included.
    const auto array_form = read_text<SaveAppSettingsInput>(settings_array(33));
    EXPECT_EQ(array_form.ai_api_key, "sk-very-secret");
    EXPECT_EQ(array_form.unsubscribe_footers.at("en"), "Reply STOP");
    // An empty string stays a given value and does not turn into an absent one, so the two remain
    // distinct for whoever uses the record.
    EXPECT_EQ(read_text<SaveAppSettingsInput>(settings_with("aiApiKey", R"("")")).ai_api_key, "");
    // A record held as a map value may come in array form too: "S" becomes the subject and "B" the
    // body.
    EXPECT_EQ(read_text<SaveAppSettingsInput>(settings_with("offHoursReplies", R"({"en": ["S", "B"]})"))
                  .off_hours_replies.at("en"),
              (OffHoursReply{"S", "B"}));
}

TEST(SettingsArgs, Refusals) {
    // Key names are matched by exact case: "Language" is skipped as unknown and "language" then
    // counts as missing.
    auto misnamed = full_settings();
    misnamed.erase("language");
    misnamed["Language"] = "en";
    auto two_faults = full_settings();
    two_faults["backgroundMode"] = "yes";
    two_faults["aiModel"] = 4;

    // Short arrays report the position of the first element that can't be filled in. After 16
    // values, position 16 (inboxNotificationsEnabled) has a default and position 17 has none, so
    // the message says 17; 21 gives 22 and 2 gives 3 in the same way. After 11 values it stays 11:
    // aiApiKey is optional, which allows a missing key in an object but not a missing element.
    // When two keys are missing, the one declared first is named, here language. Ranges are not
    // checked on reading, so a delay of -5 and zero retries pass.
    const ReadCase cases[] = {
        {settings, settings_with("layoutTheme", "null"), "invalid type: null, expected a string"},
        {settings, settings_with("inboxNotificationsEnabled", "null"), "invalid type: null, expected a boolean"},
        {settings, settings_with("unsubscribeFooters", "null"), "invalid type: null, expected a map"},
        {settings, settings_with("unsubscribeFooters", R"({"en": 1})"), "invalid type: integer `1`, expected a string"},
        {settings, settings_with("unsubscribeFooters", "{}"), "read"},
        {settings, settings_without({"clearAiApiKey"}), "missing field `clearAiApiKey`"},
        {settings, settings_without({"clearGoogleAnalyticsCredentials", "language"}), "missing field `language`"},
        {settings, misnamed.dump(), "missing field `language`"},
        {settings, settings_with("delayMinSeconds", "1.5"), "invalid type: floating point `1.5`, expected i64"},
        {settings, settings_with("delayMinSeconds", "30.0"), "invalid type: floating point `30.0`, expected i64"},
        {settings, settings_with("delayMinSeconds", "-5"), "read"},
        {settings, settings_with("maxRetryAttempts", "0"), "read"},
        {settings, settings_with("defaultSmtpLimit", "9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {settings, settings_with("offHoursBusinessDays", "[]"), "read"},
        {settings, settings_with("offHoursBusinessDays", R"([1, "2"])"), R"(invalid type: string "2", expected i64)"},
        {settings, settings_with("offHoursBusinessDays", "null"), "invalid type: null, expected a sequence"},
        {settings, settings_with("offHoursReplies", R"({"en": {"subject": "Closed"}})"), "missing field `body`"},
        {settings, settings_with("offHoursReplies", R"({"en": ["S"]})"),
         "invalid length 1, expected struct OffHoursReply with 2 elements"},
        {settings, settings_with("offHoursReplies", R"({"en": "S"})"),
         R"(invalid type: string "S", expected struct OffHoursReply)"},
        {settings, settings_with("offHoursReplies", "null"), "invalid type: null, expected a map"},
        {settings, settings_with("offHoursReplies", R"({"en": {"subject": "a", "body": "b", "language": "en"}})"),
         "read"},
        // aiModel sorts before backgroundMode, so its fault is the one reported.
        {settings, two_faults.dump(), "invalid type: integer `4`, expected a string"},
        {settings, settings_array(33), "read"},
        {settings, settings_array(32), "invalid length 32, expected struct SaveAppSettingsInput with 33 elements"},
        {settings, settings_array(34), "invalid length 34, expected fewer elements in array"},
        {settings, settings_array(16), "invalid length 17, expected struct SaveAppSettingsInput with 33 elements"},
        {settings, settings_array(21), "invalid length 22, expected struct SaveAppSettingsInput with 33 elements"},
        {settings, settings_array(11), "invalid length 11, expected struct SaveAppSettingsInput with 33 elements"},
        {settings, settings_array(2), "invalid length 3, expected struct SaveAppSettingsInput with 33 elements"},
        {settings, "null", "invalid type: null, expected struct SaveAppSettingsInput"},
        {settings, R"("en")", R"(invalid type: string "en", expected struct SaveAppSettingsInput)"},
    };
    testing::expect_cases(cases);
}

TEST(SettingsArgs, PrintsNeverCarryTheSecrets) {
    const auto given = read_text<SaveAppSettingsInput>(full_settings().dump());
    std::ostringstream logged;
    logged << given;
    // One search covers both secrets, because their values share this text. The whole output is
    // shown on failure.
    EXPECT_EQ(logged.str().find("very-secret"), std::string::npos) << logged.str();
    // The mask replaces only the value: the key stays in its place and the field after it is
    // printed as usual.
    EXPECT_NE(logged.str().find(R"("aiApiKey":"<redacted>","clearAiApiKey":false)"), std::string::npos);
    EXPECT_NE(logged.str().find(R"("googleAnalyticsCredentialsJson":"<redacted>")"), std::string::npos);
    // Fields that are not secret are printed in full, nested records included.
    EXPECT_NE(logged.str().find(R"("offHoursReplies":{"en":{"subject":"Closed","body":"Back soon"}})"),
              std::string::npos);

    // Without a value there is nothing to mask, so the summary prints null. The output thus tells
    // whether a secret was given without showing it.
    const auto absent =
        read_text<SaveAppSettingsInput>(settings_without({"aiApiKey", "googleAnalyticsCredentialsJson"}));
    const auto summary = redacted_summary(absent);
    EXPECT_NE(summary.find(R"("aiApiKey":null)"), std::string::npos) << summary;
    EXPECT_NE(summary.find(R"("googleAnalyticsCredentialsJson":null)"), std::string::npos) << summary;
}

} // namespace
} // namespace quill::records
