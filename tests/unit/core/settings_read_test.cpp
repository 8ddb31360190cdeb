// Reading the settings row: the defaults of a new database and the fallbacks for damaged JSON columns.
#include <gmock/gmock.h>

#include "commands/json_writer.h"
#include "settings_fixture.h"

namespace quill::core::testing {
namespace {

using nlohmann::json;
using Footers = std::map<std::string, std::string>;
using SettingsRead = SettingsTest;

// Compares raw text because parsing into nlohmann::json sorts the keys, which would hide a change
// of order. The replies are long, so they are cut out and checked by their tags and subjects,
// while the text before and after them is compared exactly.
TEST_F(SettingsRead, NewDatabaseAnswersTheDefaultsInKeyOrder) {
    const std::string text = commands::to_json_text(get_settings(database));
    const std::string replies_start = ",\"offHoursReplies\":{";
    const auto cut = text.find(replies_start);
    // Must stop the test: substr with npos would return the whole text and make the next failure
    // hard to read.
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(text.substr(0, cut),
              R"({"language":"en","appearance":"light","layoutTheme":"office","defaultSmtpLimit":500,)"
              R"("verifyBeforeImport":true,"verifyBeforeSend":true,"delayMinSeconds":30,"delayMaxSeconds":90,)"
              R"("maxRetryAttempts":3,"aiProvider":"openai","aiModel":"gpt-5-mini","aiApiKeyConfigured":false,)"
              R"("backgroundMode":true,"startAtLogin":false,"notificationsEnabled":true,)"
              R"("inboxNotificationsEnabled":true,"unsubscribeMonitoringEnabled":false,)"
              R"("unsubscribeFooterEn":"Reply STOP to stop receiving these emails.",)"
              R"("unsubscribeFooterMs":"Balas STOP untuk berhenti menerima e-mel ini.",)"
              R"("unsubscribeFooterZhCn":"回复 STOP 以停止接收这些电子邮件。",)"
              R"("unsubscribeFooters":{"en":"Reply STOP to stop receiving these emails.",)"
              R"("ms":"Balas STOP untuk berhenti menerima e-mel ini.","zh-CN":"回复 STOP 以停止接收这些电子邮件。"},)"
              R"("autoReplyProcessExistingOnStartup":false,"offHoursAutoReplyEnabled":false,)"
              R"("offHoursBusinessDays":[1,2,3,4,5],"offHoursBusinessStart":"09:00","offHoursBusinessEnd":"17:00",)"
              R"("offHoursDefaultLanguage":"en")");
    const json answer = json::parse(text);
    // items() walks the keys in sorted order, so the expected list is sorted too. The default
    // replies use the tag zh, whereas the default footers use zh-CN.
    std::vector<std::string> reply_tags;
    for (const auto& [tag, reply] : answer["offHoursReplies"].items()) {
        reply_tags.push_back(tag);
        EXPECT_FALSE(reply["subject"].get<std::string>().empty());
    }
    EXPECT_EQ(reply_tags, (std::vector<std::string>{"en", "ms", "zh"}));
    EXPECT_THAT(text, ::testing::EndsWith(R"(},"googleAnalyticsEnabled":false,"googleAnalyticsPropertyId":"",)"
                                          R"("googleAnalyticsCredentialsConfigured":false})"));
}

TEST_F(SettingsRead, DamagedJsonColumnsFallBack) {
    // The three single-language columns get short values that differ from the seeded ones, so a
    // footer map of E, M and Z can only have come from them.
    exec("UPDATE settings SET unsubscribe_footer_en = 'E', unsubscribe_footer_ms = 'M', "
         "unsubscribe_footer_zh_cn = 'Z'");
    const Footers legacy{{"en", "E"}, {"ms", "M"}, {"zh-CN", "Z"}};
    const std::vector<std::int64_t> weekdays{1, 2, 3, 4, 5};
    struct Case {
        std::string footers, days, replies;
        Footers want_footers;
        std::vector<std::int64_t> want_days;
        std::size_t want_replies;
    };
    // The first three rows are damaged in each column: broken JSON, a value of the wrong type,
    // text after the end, a fraction among the days, a reply without a body. Footers then come
    // from the single-language columns, days become Monday to Friday as 1 to 5, and replies become
    // empty. The fourth row is valid but empty, and stays empty without a fallback. In the last
    // row a reply given as an array of subject and body counts like an object, and the extra key x
    // is ignored, which makes 2.
    const std::vector<Case> cases = {
        {"{bad", "[1,2.5]", "{\"en\":{\"subject\":\"s\"}}", legacy, weekdays, 0},
        {"{\"en\":1}", "\"x\"", "[]", legacy, weekdays, 0},
        {"{\"en\":\"x\"} trailing", "[7,", "null", legacy, weekdays, 0},
        {"{}", "[]", "{}", {}, {}, 0},
        {" {\"ms\":\"m\"} ",
         "[6,7]",
         "{\"en\":[\"s\",\"b\"],\"ms\":{\"body\":\"b\",\"subject\":\"s\",\"x\":1}}",
         {{"ms", "m"}},
         {6, 7},
         2},
    };
    for (const Case& c : cases) {
        // Names the row in failure messages, since the three checks below look the same for each
        // case.
        SCOPED_TRACE(c.footers + " / " + c.days + " / " + c.replies);
        storage::Connection db = storage::open_database(database);
        db.prepare("UPDATE settings SET unsubscribe_footers_json = ?1, off_hours_business_days_json = ?2, "
                   "off_hours_replies_json = ?3")
            .bind_all(c.footers, c.days, c.replies)
            .run();
        const AppSettings s = get_settings(database);
        EXPECT_EQ(s.unsubscribe_footers, c.want_footers);
        EXPECT_EQ(s.off_hours_business_days, c.want_days);
        EXPECT_EQ(s.off_hours_replies.size(), c.want_replies);
    }
}

TEST_F(SettingsRead, OffHoursCodesStoredByTheEarlierRuleReadNormalised) {
    // Two rules show in one row: zh-hant is given its usual casing, zh-Hant, both as the default
    // language and as a reply key, while "?", which is no language code, is kept as it stands and
    // not dropped. A read must not lose a stored reply.
    exec(R"(UPDATE settings SET off_hours_default_language = 'zh-hant',
            off_hours_replies_json = '{"zh-hant":{"subject":"s","body":"b"},"?":{"subject":"t","body":"c"}}')");
    const AppSettings s = get_settings(database);
    EXPECT_EQ(s.off_hours_default_language, "zh-Hant");
    const std::map<std::string, records::OffHoursReply> want = {{"zh-Hant", {"s", "b"}}, {"?", {"t", "c"}}};
    EXPECT_EQ(s.off_hours_replies, want);
}

TEST_F(SettingsRead, AnyNonZeroIntegerReadsTrueAndAMissingRowFails) {
    // The columns are integers, and only 0 reads as false: 7 and -1 both count as true.
    exec("UPDATE settings SET background_mode = 7, start_at_login = -1, notifications_enabled = 0");
    const AppSettings s = get_settings(database);
    EXPECT_TRUE(s.background_mode);
    EXPECT_TRUE(s.start_at_login);
    EXPECT_FALSE(s.notifications_enabled);

    // The table remains, so what fails is the lookup of the row and not the query itself.
    exec("DELETE FROM settings");
    try {
        get_settings(database);
        ADD_FAILURE() << "a missing row must fail";
    } catch (const commands::UserError& e) {
        // Only the opening is compared; the cause after the colon is left open here.
        EXPECT_THAT(e.what(), ::testing::StartsWith("Unable to read settings: "));
    }
}

TEST_F(SettingsRead, TheUnsubscribeSettingsAreReadFromTheRow) {
    // This is a narrower read than get_settings: it returns the footers as JSON text, not as a
    // map, so the test parses them itself. A new database holds three footers and has monitoring
    // off.
    StoredUnsubscribeSettings s = read_unsubscribe_settings(database);
    EXPECT_FALSE(s.monitoring_enabled);
    EXPECT_EQ(s.language, "en");
    const json footers = json::parse(s.footers_json);
    EXPECT_EQ(footers.size(), 3u);
    EXPECT_EQ(footers.at("ms"), "Balas STOP untuk berhenti menerima e-mel ini.");
    // The value 2 follows the same rule as the other switches: not zero means on.
    exec("UPDATE settings SET unsubscribe_monitoring_enabled = 2");
    EXPECT_TRUE(read_unsubscribe_settings(database).monitoring_enabled);
    exec("DELETE FROM settings");
    try {
        read_unsubscribe_settings(database);
        ADD_FAILURE();
    } catch (const commands::UserError& e) {
        // Compared in full, so this sentence includes the cause, unlike the check on get_settings.
        EXPECT_STREQ(e.what(), "Unable to read unsubscribe settings: Query returned no rows");
    }
}

} // namespace
} // namespace quill::core::testing
