// The checks and stored forms of a settings save, one row per rule.
#include <functional>

#include <gmock/gmock.h>

#include "core/settings_validation.h"
#include "settings_fixture.h"

namespace quill::core::testing {
namespace {

using nlohmann::json;
using Footers = std::map<std::string, std::string>;

// One save to try: patch is laid over the default form, and an empty error means that the save
// must succeed. check is optional, for rows where succeeding is already the whole point, such as
// the footer of exactly 500 characters.
struct RuleCase {
    const char* name;
    json patch;
    std::string error;                                  // "" when the save succeeds
    std::function<void(const AppSettings&)> check = {}; // on success
};

// gtest finds this by the namespace of its argument, so it must stay in the same namespace as
// RuleCase. Without it, a failing row would not be shown by its name.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

// Used to sit exactly on a length limit. "é" takes two bytes in UTF-8, so 500 of them are 1000
// bytes and still pass, while 501 fail: the footer limit counts characters, not bytes.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Switches off-hours replies on, because most of their checks apply only then, and adds the fields
// under test. merge_patch treats null as "remove this key", so a null cannot be passed through
// here. An empty object does survive, which is what the row without replies relies on.
json on_hours(json patch) {
    json base = {{"offHoursAutoReplyEnabled", true}};
    base.merge_patch(patch);
    return base;
}

// A function-local static is built on first use, so the table does not depend on the order in
// which globals are initialised. Rows rely on the default form for what they don't mention:
// turning on off-hours with default language ms fails because the form has a reply for en only. An
// overnight window such as 18:00 to 8:00 is accepted, and the end is stored trimmed but not
// padded, as 8:00. Only a start equal to the end is refused, compared as a time, so 9:00 equals
// 09:00.
const std::vector<RuleCase>& rule_cases() {
    // Many rules come in pairs, one with the feature on and one with it off: on, a bad value is
    // refused with a sentence; off, it is stored, normalised or dropped, so an unused field does
    // not block the save. The length limit on reply subjects is the exception and holds in both
    // states. New rows need a unique name, because it becomes part of the test's name.
    static const std::vector<RuleCase> cases = {
        {"language_counts_blanks", {{"language", "en "}}, "Select a supported application language."},
        {"language_counts_case", {{"language", "zh-cn"}}, "Select a supported application language."},
        {"appearance", {{"appearance", "Dark"}}, "Select light or dark appearance."},
        {"layout", {{"layoutTheme", "modern"}}, "Select Classic or Office app theme."},
        {"limit_zero", {{"defaultSmtpLimit", 0}}, "Please enter valid limits and a valid delay range."},
        {"delay_range",
         {{"delayMinSeconds", 10}, {"delayMaxSeconds", 9}},
         "Please enter valid limits and a valid delay range."},
        {"negative_retries", {{"maxRetryAttempts", -1}}, "Please enter valid limits and a valid delay range."},
        {"provider", {{"aiProvider", "OpenAI"}}, "Select OpenAI, Claude, or Gemini as the AI provider."},
        {"blank_model", {{"aiModel", " \u3000 "}}, "Enter the AI model name."},
        // The first failing step answers: a bad language wins over a bad provider.
        {"order", {{"language", "xx"}, {"aiProvider", "x"}}, "Select a supported application language."},
        {"model_trimmed", {{"aiModel", "  gpt-x  "}}, "", [](const AppSettings& s) { EXPECT_EQ(s.ai_model, "gpt-x"); }},

        {"property_id_trimmed",
         {{"googleAnalyticsEnabled", true}, {"googleAnalyticsPropertyId", " 123 "}},
         "",
         [](const AppSettings& s) { EXPECT_EQ(s.google_analytics_property_id, "123"); }},
        {"property_id_not_numeric",
         {{"googleAnalyticsEnabled", true}, {"googleAnalyticsPropertyId", "12a"}},
         "Enter the numeric GA4 Property ID before enabling Google Analytics."},
        {"property_id_free_when_off",
         {{"googleAnalyticsPropertyId", "12a"}},
         "",
         [](const AppSettings& s) { EXPECT_EQ(s.google_analytics_property_id, "12a"); }},

        {"legacy_footers_become_the_map",
         {{"unsubscribeFooterEn", " E "}, {"unsubscribeFooterMs", "M "}, {"unsubscribeFooterZhCn", " Z"}},
         "",
         [](const AppSettings& s) {
             // The form's own map is empty here, so the three single-language fields fill it,
             // trimmed, with the Chinese one under zh-CN.
             EXPECT_EQ(s.unsubscribe_footers, (Footers{{"en", "E"}, {"ms", "M"}, {"zh-CN", "Z"}}));
             EXPECT_EQ(s.unsubscribe_footer_en, "E");
             EXPECT_EQ(s.unsubscribe_footer_zh_cn, "Z");
         }},
        {"bad_footer_key_dropped_when_off",
         {{"unsubscribeFooters", {{"x1", "a"}, {"en", "b"}}}},
         "",
         [](const AppSettings& s) {
             // x1 is no language code. With monitoring off it disappears and the good entry stays;
             // the next row sends the same map with monitoring on and is refused.
             EXPECT_EQ(s.unsubscribe_footers, (Footers{{"en", "b"}}));
         }},
        {"bad_footer_key_refused_when_on",
         {{"unsubscribeMonitoringEnabled", true}, {"unsubscribeFooters", {{"x1", "a"}, {"en", "b"}}}},
         "The unsubscribe footer language code 'x1' is not valid."},
        {"later_key_of_same_tag_wins",
         {{"unsubscribeFooters", {{"EN", "upper"}, {"en", "lower"}}}},
         "",
         [](const AppSettings& s) {
             // The form's keys are sorted by byte value, which puts EN before en. Both become the
             // tag en, so the text of the second replaces the first.
             EXPECT_EQ(s.unsubscribe_footers, (Footers{{"en", "lower"}}));
         }},
        {"legacy_columns_follow_the_map",
         {{"unsubscribeFooters", {{"zh", "Z"}, {"zh-CN", "C"}, {"ms-MY", "M"}, {"zh_hant", "H"}}}},
         "",
         [](const AppSettings& s) {
             // The single-language columns are filled back from the map by tag. The Chinese column
             // takes zh even though zh-CN is present too. ms-MY does not count as ms, so the Malay
             // column is empty, and so is the English one, which has no entry. The key zh_hant is
             // stored as zh-Hant.
             EXPECT_EQ(s.unsubscribe_footer_zh_cn, "Z");
             EXPECT_EQ(s.unsubscribe_footer_ms, "");
             EXPECT_EQ(s.unsubscribe_footer_en, "");
             EXPECT_EQ(s.unsubscribe_footers.count("zh-Hant"), 1u);
         }},
        {"footer_of_500_characters", {{"unsubscribeFooters", {{"en", repeat("é", 500)}}}}, ""},
        {"footer_of_501_characters",
         {{"unsubscribeFooters", {{"en", repeat("é", 501)}}}},
         "Each unsubscribe footer must be 500 characters or fewer."},
        {"long_footer_under_dropped_key",
         {{"unsubscribeFooters", {{"x1", repeat("a", 501)}}}},
         "",
         [](const AppSettings& s) { EXPECT_TRUE(s.unsubscribe_footers.empty()); }},
        {"blank_footer_when_on",
         {{"unsubscribeMonitoringEnabled", true}, {"unsubscribeFooters", {{"ms", " "}}}},
         "Enter an unsubscribe footer message for ms, or remove that language."},
        {"blank_footer_kept_when_off",
         {{"unsubscribeFooters", {{"ms", " "}}}},
         "",
         [](const AppSettings& s) {
             // The blank text is trimmed to nothing, but its language stays in the map; with
             // monitoring on, the same entry is refused.
             EXPECT_EQ(s.unsubscribe_footers, (Footers{{"ms", ""}}));
         }},
        {"no_footer_when_on",
         {{"unsubscribeMonitoringEnabled", true},
          {"unsubscribeFooterEn", ""},
          {"unsubscribeFooterMs", ""},
          {"unsubscribeFooterZhCn", ""}},
         "Enter an unsubscribe footer message for en, or remove that language."},

        {"hours_stored_as_sent_when_off",
         {{"offHoursBusinessDays", {9, 3, 3}}, {"offHoursBusinessStart", " abc "}, {"offHoursDefaultLanguage", "??"}},
         "",
         [](const AppSettings& s) {
             // Days are sorted and repeats removed even when the feature is off, so 9, 3, 3
             // becomes 3, 9. The range is not checked then, which is why 9 stays.
             EXPECT_EQ(s.off_hours_business_days, (std::vector<std::int64_t>{3, 9}));
             // Trimmed only; whether it is a time of day is not asked while the feature is off.
             EXPECT_EQ(s.off_hours_business_start, "abc");
             // A code that cannot be read is replaced and not stored, unlike the days and the
             // start time.
             EXPECT_EQ(s.off_hours_default_language, "en");
         }},
        {"same_start_and_end", on_hours({{"offHoursBusinessStart", "09:00"}, {"offHoursBusinessEnd", "09:00"}}),
         "Choose at least one business day and a valid business-hours range."},
        // Written differently, still the same time of day: an empty window.
        {"same_time_written_differently",
         on_hours({{"offHoursBusinessStart", "9:00"}, {"offHoursBusinessEnd", "09:00"}}),
         "Choose at least one business day and a valid business-hours range."},
        {"overnight_window", on_hours({{"offHoursBusinessStart", "18:00"}, {"offHoursBusinessEnd", " 8:00"}}), "",
         [](const AppSettings& s) { EXPECT_EQ(s.off_hours_business_end, "8:00"); }},
        {"hour_out_of_range", on_hours({{"offHoursBusinessEnd", "24:00"}}),
         "Choose at least one business day and a valid business-hours range."},
        {"no_business_day", on_hours({{"offHoursBusinessDays", json::array()}}),
         "Choose at least one business day and a valid business-hours range."},
        {"day_out_of_range", on_hours({{"offHoursBusinessDays", {0, 1}}}),
         "Choose at least one business day and a valid business-hours range."},

        {"bad_default_language_when_on", on_hours({{"offHoursDefaultLanguage", "e"}}),
         "Choose a valid default off-hours reply language."},
        {"default_language_normalised", on_hours({{"offHoursDefaultLanguage", " EN "}}), "",
         [](const AppSettings& s) { EXPECT_EQ(s.off_hours_default_language, "en"); }},
        {"reply_tag_twice_when_on",
         on_hours({{"offHoursReplies",
                    {{"en", {{"subject", "s"}, {"body", "b"}}},
                     {"zh-CN", {{"subject", "s"}, {"body", "b"}}},
                     {"zh_cn", {{"subject", "s"}, {"body", "b"}}}}}}),
         "The off-hours reply language 'zh-CN' was added more than once."},
        {"reply_tag_twice_when_off",
         {{"offHoursReplies",
           {{"zh-CN", {{"subject", "first"}, {"body", "b"}}}, {"zh_cn", {{"subject", " later "}, {"body", "b"}}}}}},
         "",
         [](const AppSettings& s) {
             // Stops this check before at() could throw on a missing tag. Both keys normalise to
             // zh-CN; "-" sorts before "_", so zh_cn comes second and its trimmed subject remains.
             // With the feature on, the same pair is refused as a repeat.
             ASSERT_EQ(s.off_hours_replies.size(), 1u);
             EXPECT_EQ(s.off_hours_replies.at("zh-CN").subject, "later");
         }},
        {"script_subtag_of_reply_title_cased",
         {{"offHoursReplies", {{"zh-hant-tw", {{"subject", "s"}, {"body", "b"}}}}}},
         "",
         [](const AppSettings& s) { EXPECT_EQ(s.off_hours_replies.count("zh-Hant-TW"), 1u); }},
        {"bad_reply_key_when_on", on_hours({{"offHoursReplies", {{"e", {{"subject", "s"}, {"body", "b"}}}}}}),
         "The off-hours reply language code 'e' is not valid."},
        {"blank_reply_when_on", on_hours({{"offHoursReplies", {{"en", {{"subject", "s"}, {"body", " "}}}}}}),
         "Enter a subject and message for the en off-hours reply."},
        {"long_subject_even_when_off",
         {{"offHoursReplies", {{"en", {{"subject", repeat("s", 201)}, {"body", "b"}}}}}},
         "Off-hours subjects must be 200 characters or fewer and messages must be 2,000 characters or fewer."},
        {"no_reply_when_on", on_hours({{"offHoursReplies", json::object()}}),
         "Add at least one off-hours reply language."},
        {"default_without_reply", on_hours({{"offHoursDefaultLanguage", "ms"}}),
         "The default off-hours language must have a configured reply."},

        {"service_account_not_json",
         {{"googleAnalyticsCredentialsJson", "{nope"}},
         "The Google service-account JSON is not valid."},
        {"service_account_key_not_text",
         {{"googleAnalyticsCredentialsJson", R"({"client_email":"a@b.c","private_key":5})"}},
         "The service-account JSON must include client_email and private_key."},
        {"service_account_not_object",
         {{"googleAnalyticsCredentialsJson", "[1]"}},
         "The service-account JSON must include client_email and private_key."},
    };
    return cases;
}

// Joins the database fixture with the table row as parameter, so each row runs as a test of its
// own on a fresh database.
class SettingsRules : public SettingsTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(SettingsRules, SaveAppliesTheRule) {
    const RuleCase& c = GetParam();
    // Taken before the save, so that a refused save can be shown to have left the database as it
    // was.
    const std::string before = row_dump();
    if (c.error.empty()) {
        const AppSettings answer = save(c.patch);
        // Calling an empty std::function throws, so rows without a check must be passed over.
        if (c.check) c.check(answer);
    } else {
        EXPECT_EQ(save_error(c.patch), c.error);
        // Comparing inside EXPECT_TRUE makes a mismatch print this short message instead of two
        // complete dumps.
        EXPECT_TRUE(row_dump() == before) << "the database changed";
        // The checks must all come before the facility is asked, since a change to the login entry
        // would not be undone by refusing the save.
        EXPECT_TRUE(autostart.calls.empty());
    }
}

// gtest allows only letters, digits and underscores in these names and requires them to be unique,
// so the rows' name fields must follow that rule. They let a single rule be run by filter.
INSTANTIATE_TEST_SUITE_P(Table, SettingsRules, ::testing::ValuesIn(rule_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Blanks around the time are allowed and the hour may have one digit, so " 9:05 " gives 9 and 5.
TEST(BusinessTime, ParsesHoursAndMinutes) {
    EXPECT_EQ(parse_business_time(" 9:05 "), std::make_pair(9, 5));
    EXPECT_EQ(parse_business_time("23:59"), std::make_pair(23, 59));
    // Each text breaks one rule: a missing part, a minute of 60, a sign, three digits in the hour,
    // a third part, a character that is no digit, or a dot instead of the colon. The answer is an
    // empty optional, not an exception.
    for (const char* bad : {"", "9", "9:", ":30", "09:60", "-1:00", "009:00", "09:00:00", "0x:10", "12.30"})
        EXPECT_EQ(parse_business_time(bad), std::nullopt) << bad;
}

} // namespace
} // namespace quill::core::testing
