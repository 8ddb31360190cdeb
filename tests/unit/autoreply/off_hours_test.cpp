// Off-hours replies: the settings as the pass reads them, the business-hours test and the choice of the reply.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "autoreply/business_hours.h"
#include "autoreply/off_hours_reply.h"
#include "autoreply/off_hours_settings.h"
#include "commands/errors.h"
#include "database_command_test.h"

namespace quill::autoreply {
namespace {

using records::OffHoursReply;

// Checks off-hours replies in three steps: reading the settings row, deciding whether a local
// moment lies outside business hours, and picking the reply for a contact's language. The reading
// tests change the row with SQL and compare either the settings or the sentence of the error. The
// later tests build the settings in memory and need no database. Days are numbered from Monday as
// 1 to Sunday as 7 and times are minutes since midnight, and the clock tests set the process's
// time zone before they convert a UTC time. A picked reply points into the settings it came from,
// so these must outlive it.
class OffHoursRead : public quill::testing::DatabaseCommandTest {
  protected:
    // The sentence of a failing read, or "" when it succeeded.
    std::string read_failure() {
        // Only a UserError is turned into text. Another exception escapes and fails the test, so
        // an unexpected error cannot pass as a message.
        try {
            read_off_hours_settings(state_->database_path);
        } catch (const commands::UserError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(OffHoursRead, SwitchedOffReadsNothingElse) {
    // Each of these values would fail if it were parsed, so a read that succeeds proves that the
    // switch is looked at first.
    sql("UPDATE settings SET off_hours_business_days_json = '[bad', off_hours_replies_json = '{', "
        "off_hours_business_start = 'x'");
    const OffHoursSettings s = read_off_hours_settings(state_->database_path);
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.business_days.empty());
    // The stored start is 'x', so 9:00 can only be the default of the settings type.
    EXPECT_EQ(s.business_start, (TimeOfDay{9, 0}));
    EXPECT_EQ(s.business_end, (TimeOfDay{17, 0}));
    // The empty text shows that the language column was not read either, as the switched-on read
    // of an unchanged row gives "en".
    EXPECT_EQ(s.default_language, "");
    EXPECT_TRUE(s.replies.empty());
}

TEST_F(OffHoursRead, SwitchedOnReadsTheDefaults) {
    sql("UPDATE settings SET off_hours_auto_reply_enabled = 1");
    const OffHoursSettings s = read_off_hours_settings(state_->database_path);
    EXPECT_TRUE(s.enabled);
    // These values come from the row's own column defaults, as the test sets nothing but the
    // switch.
    EXPECT_EQ(s.business_days, (std::set<unsigned>{1, 2, 3, 4, 5}));
    EXPECT_EQ(s.business_start, (TimeOfDay{9, 0}));
    EXPECT_EQ(s.business_end, (TimeOfDay{17, 0}));
    EXPECT_EQ(s.default_language, "en");
    ASSERT_EQ(s.replies.size(), 3u);
    EXPECT_EQ(s.replies.at("ms").subject, "Kami telah menerima mesej anda");
}

TEST_F(OffHoursRead, StoredValuesAreCheckedInOrder) {
    // The value is pasted into the statement as SQL, so it carries its own single quotes.
    struct Case {
        std::string column, value, failure;
    };
    // The number 4294967296 is 2^32, the first that no longer fits 32 bits, and -1 fails at the
    // other end. A reply may be stored as a map with both fields or as a list of subject and body.
    const std::vector<Case> cases = {
        {"off_hours_business_days_json", "'[-1]'",
         "The saved business days are invalid: invalid value: integer `-1`, expected u32"},
        {"off_hours_business_days_json", "'[\"1\"]'",
         "The saved business days are invalid: invalid type: string \"1\", expected u32"},
        {"off_hours_business_days_json", "'[4294967296]'",
         "The saved business days are invalid: invalid value: integer `4294967296`, expected u32"},
        {"off_hours_business_days_json", "'{}'",
         "The saved business days are invalid: invalid type: map, expected a sequence"},
        {"off_hours_business_start", "'09:00:00'", "The saved business start time is invalid."},
        {"off_hours_business_end", "'25:00'", "The saved business end time is invalid."},
        {"off_hours_business_end", "'17:30'", ""},
        {"off_hours_business_start", "' 9:05 '", ""}, // as the save accepts it
        {"off_hours_replies_json", "'[]'",
         "The saved off-hours replies are invalid: invalid type: sequence, expected a map"},
        {"off_hours_replies_json", "'{\"en\":{\"subject\":\"s\"}}'",
         "The saved off-hours replies are invalid: missing field `body`"},
        {"off_hours_replies_json", "'{\"en\":[\"s\",\"b\"]}'", ""},
    };
    for (const Case& c : cases) {
        sql("UPDATE settings SET off_hours_auto_reply_enabled = 1, " + c.column + " = " + c.value);
        EXPECT_EQ(read_failure(), c.failure) << c.column << " = " << c.value;
        // Puts all four columns back to valid values, so the next failure can only come from the
        // column that its case sets.
        sql("UPDATE settings SET off_hours_business_days_json = '[1]', off_hours_business_start = '09:00', "
            "off_hours_business_end = '17:00', off_hours_replies_json = '{}'");
    }
    // The days column fails first although every column is broken.
    sql("UPDATE settings SET off_hours_business_days_json = '[x', off_hours_business_start = '', "
        "off_hours_replies_json = ''");
    // Only the start of the sentence is compared, which leaves the parser's own wording for the
    // broken text open.
    EXPECT_EQ(read_failure().rfind("The saved business days are invalid: ", 0), 0u);

    // Days outside 1 to 7 are dropped without an error, so 0 and 9 vanish and {1, 3} is left. The
    // start time is repaired here too, because the step before left it empty and the read would
    // stop at it.
    sql("UPDATE settings SET off_hours_business_days_json = '[0, 1, 9, 3]', off_hours_business_start = '09:00'");
    sql("UPDATE settings SET off_hours_replies_json = '{}'");
    EXPECT_EQ(read_off_hours_settings(state_->database_path).business_days, (std::set<unsigned>{1, 3}));

    sql("DELETE FROM settings");
    // A missing row is an error of its own and does not count as switched off.
    EXPECT_EQ(read_failure(), "Unable to read off-hours auto-reply settings: the settings row is missing");
}

TEST_F(OffHoursRead, CodesStoredLowerCasedByTheEarlierRuleStillMatch) {
    // The subject of "en" is blank, so that reply is incomplete and cannot be picked, which leaves
    // "zh-hant" as the only usable one.
    sql(R"(UPDATE settings SET off_hours_auto_reply_enabled = 1, off_hours_default_language = 'zh-hant',
           off_hours_replies_json = '{"en":{"subject":" ","body":"b"},"zh-hant":{"subject":"s","body":"b"}}')");
    const OffHoursSettings s = read_off_hours_settings(state_->database_path);
    // Reading brings the code into its usual spelling, for the default and for the keys alike. If
    // only one of them changed, the two would no longer be spelled the same.
    EXPECT_EQ(s.default_language, "zh-Hant");
    ASSERT_TRUE(s.replies.contains("zh-Hant"));
    // Underscores and letter case do not matter. No reply exists for the full code with "tw", so
    // the shorter "zh-Hant" is found.
    const OffHoursEntry* picked = pick_off_hours_reply(s, "zh_hant_tw");
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->first, "zh-Hant");
    // No reply exists for "fr", so the default language decides.
    picked = pick_off_hours_reply(s, "fr");
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->first, "zh-Hant");
}

// Builds switched-on settings, with Monday to Friday as business days unless a test names others.
OffHoursSettings hours(int start_hour, int start_minute, int end_hour, int end_minute,
                       std::set<unsigned> days = {1, 2, 3, 4, 5}) {
    OffHoursSettings s;
    s.enabled = true;
    s.business_days = std::move(days);
    s.business_start = {start_hour, start_minute};
    s.business_end = {end_hour, end_minute};
    return s;
}

// The numbers have to match those in business_days, where Sunday is 7 and not 0.
constexpr int kMon = 1, kTue = 2, kFri = 5, kSat = 6, kSun = 7;

// Gives minutes since midnight, so at(8, 59) is 539, one less than the opening at 540.
int at(int hour, int minute) {
    return hour * 60 + minute;
}

TEST(BusinessHours, SameDayPastMidnightAndFullDayWindows) {
    struct Case {
        const char* name;
        OffHoursSettings settings;
        LocalMoment now;
        bool off_hours;
    };
    const auto office = hours(9, 0, 17, 0);
    // An end before the start means that the window runs into the next day. The hours after
    // midnight belong to the day on which it began.
    const auto night = hours(22, 0, 6, 0);
    // Equal times mean a window of 24 hours, not an empty one.
    const auto full = hours(8, 0, 8, 0);
    // The start belongs to the window and the end does not. After midnight the day before decides:
    // Saturday 05:59 is still Friday's night, while Monday 05:00 would be Sunday's, which is no
    // business day. In the last case the day before Monday has to wrap round to 7.
    const std::vector<Case> cases = {
        {"before opening", office, {kMon, at(8, 59)}, true},
        {"opening", office, {kMon, at(9, 0)}, false},
        {"last minute", office, {kFri, at(16, 59)}, false},
        {"closing is off-hours", office, {kFri, at(17, 0)}, true},
        {"Saturday", office, {kSat, at(12, 0)}, true},
        {"night after Friday", night, {kSat, at(5, 59)}, false},
        {"night ended", night, {kSat, at(6, 0)}, true},
        {"Sunday night is not business", night, {kMon, at(5, 0)}, true},
        {"Monday night starts", night, {kMon, at(22, 0)}, false},
        {"Friday night starts", night, {kFri, at(23, 59)}, false},
        {"Friday evening", night, {kFri, at(21, 59)}, true},
        {"full day not begun", full, {kMon, at(7, 59)}, true},
        {"full day begins", full, {kMon, at(8, 0)}, false},
        {"full day runs into Tuesday", full, {kTue, at(7, 59)}, false},
        {"Friday's day into Saturday", full, {kSat, at(7, 59)}, false},
        {"Saturday after Friday's day", full, {kSat, at(8, 0)}, true},
        {"Sunday before Monday", full, {kSun, at(23, 59)}, true},
        {"no business days", hours(9, 0, 17, 0, {}), {kMon, at(12, 0)}, true},
        {"only Sunday, past midnight into Monday", hours(20, 0, 2, 0, {7}), {kMon, at(1, 59)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_off_hours_at(c.settings, c.now), c.off_hours) << c.name;

    // With the switch off nothing counts as off-hours, not even a Saturday noon that the office
    // window leaves out.
    OffHoursSettings off = office;
    off.enabled = false;
    EXPECT_FALSE(is_off_hours_at(off, {kSat, at(12, 0)}));
}

// Sets TZ for one test and restores it, so the other tests see the machine's zone.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The text is copied, because the pointer from getenv may no longer be valid once setenv
        // has changed the variable.
        if (const char* old = getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has read, and tzset makes it read TZ again.
        tzset();
    }
    // A variable that was unset before is removed again and not left empty, since an empty TZ has
    // a meaning of its own.
    ~ScopedTimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// 2026-03-29 and 2026-10-25 are Europe's change days, 2026-03-08 and 2026-11-01 America's (all Sundays).
TEST(BusinessHours, LocalClockAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        std::time_t utc;
        LocalMoment expected;
    };
    // The first two rows of each change are 60 seconds apart in UTC. In spring the local clock
    // goes from 01:59 to 03:00, and in autumn it falls back by an hour, from 02:59 to 02:00 in
    // Berlin and from 01:59 to 01:00 in New York.
    const std::vector<Case> cases = {
        {"Europe/Berlin", 1774745940, {kSun, at(1, 59)}},    // 2026-03-29 00:59 UTC, still CET
        {"Europe/Berlin", 1774746000, {kSun, at(3, 0)}},     // 01:00 UTC: clocks jump to 03:00 CEST
        {"Europe/Berlin", 1792889940, {kSun, at(2, 59)}},    // 2026-10-25 00:59 UTC, CEST
        {"Europe/Berlin", 1792890000, {kSun, at(2, 0)}},     // 01:00 UTC: back to 02:00 CET
        {"Europe/Berlin", 1792969200, {kMon, at(0, 0)}},     // 2026-10-25 23:00 UTC is Monday in Berlin
        {"America/New_York", 1772953140, {kSun, at(1, 59)}}, // 2026-03-08 06:59 UTC, EST
        {"America/New_York", 1772953200, {kSun, at(3, 0)}},  // 07:00 UTC: on to EDT
        {"America/New_York", 1793512740, {kSun, at(1, 59)}}, // 2026-11-01 05:59 UTC, EDT
        {"America/New_York", 1793512800, {kSun, at(1, 0)}},  // 06:00 UTC: back to EST
        {"America/New_York", 1793516400, {kSun, at(2, 0)}},  // 07:00 UTC
    };
    for (const Case& c : cases) {
        // The guard lives for one round only, so each case starts from the machine's zone and sets
        // its own.
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(local_moment(c.utc), c.expected) << c.zone << " " << c.utc;
    }

    // A night window 01:30-02:30 on Sundays: in New York the repeated hour counts twice as business hours, and in
    // Berlin the skipped hour never comes.
    const auto sunday_night = hours(1, 30, 2, 30, {7});
    {
        const ScopedTimeZone zone("America/New_York");
        // This moment and the next are 3600 seconds apart, yet both read 01:30. The test for
        // off-hours sees the local clock only and cannot tell them apart.
        EXPECT_FALSE(is_off_hours_at(sunday_night, local_moment(1793511000))); // 01:30 EDT
        EXPECT_FALSE(is_off_hours_at(sunday_night, local_moment(1793514600))); // 01:30 EST
        EXPECT_TRUE(is_off_hours_at(sunday_night, local_moment(1793521800)));  // 03:30 EST
    }
    {
        const ScopedTimeZone zone("Europe/Berlin");
        // One minute after 01:59 the clock reads 03:00, already past the end at 02:30, so the
        // window lasts only 30 minutes that night.
        EXPECT_TRUE(is_off_hours_at(sunday_night, local_moment(1774746000)));  // 03:00 CEST
        EXPECT_FALSE(is_off_hours_at(sunday_night, local_moment(1774744200))); // 01:30 CET
    }
}

// The hours are only filler here, as the choice of a reply depends on the replies and the default
// language.
OffHoursSettings with_replies(std::map<std::string, OffHoursReply> replies, std::string default_language) {
    OffHoursSettings s = hours(9, 0, 17, 0);
    s.replies = std::move(replies);
    s.default_language = std::move(default_language);
    return s;
}

TEST(OffHoursReplyChoice, ContactLanguageThenPrimaryThenDefaultThenFirstComplete) {
    const std::map<std::string, OffHoursReply> standard = {
        {"en", {"We received your message", "Thank you"}},
        {"ms", {"Kami telah menerima mesej anda", "Terima kasih"}},
        {"zh", {"我们已收到您的消息", "感谢您的消息"}},
    };
    struct Case {
        const char* name;
        std::map<std::string, OffHoursReply> replies;
        std::string default_language;
        std::string contact;
        std::optional<std::string> expected;
    };
    // The full code is tried first, so "pt_BR" finds "PT-br" although "pt" exists too. Shortening
    // works on the contact's code only: "en" does not find "en-US". The last resort is the first
    // complete reply in key order, which is "en" when the default "de" has none. A reply with a
    // blank subject or body counts as absent at every step.
    const std::vector<Case> cases = {
        {"ms-MY tries ms", standard, "en", "ms-MY", "ms"},
        {"zh_cn tries zh", standard, "en", "zh_cn", "zh"},
        {"fr falls back to the default", standard, "zh", "fr", "zh"},
        {"no contact language", standard, "ms", "", "ms"},
        {"contact language not a code", standard, "ms", "??", "ms"},
        {"default without a reply", standard, "de", "fr", "en"},
        {"default with a blank body", {{"de", {"Betreff", " "}}, {"ms", {"s", "b"}}}, "de", "", "ms"},
        {"keys compare with case ignored", {{"PT-br", {"s", "b"}}, {"pt", {"s", "b"}}}, "en", "pt_BR", "PT-br"},
        {"script subtag", {{"zh", {"s", "b"}}, {"zh-Hant-TW", {"s", "b"}}}, "en", "zh-hant-tw", "zh-Hant-TW"},
        {"a longer key is no match", {{"en-US", {"s", "b"}}, {"fr", {"s", "b"}}}, "fr", "en", "fr"},
        {"every reply blank", {{"en", {"", "b"}}, {"ms", {"s", "\n"}}}, "en", "en", std::nullopt},
        {"no replies", {}, "en", "en", std::nullopt},
    };
    for (const Case& c : cases) {
        // Has to live as long as the picked pointer, which points into its map.
        const OffHoursSettings settings = with_replies(c.replies, c.default_language);
        const OffHoursEntry* picked = pick_off_hours_reply(settings, c.contact);
        ASSERT_EQ(picked != nullptr, c.expected.has_value()) << c.name;
        // Both sides are empty here, and the checks below would follow a null pointer.
        if (!picked) continue;
        EXPECT_EQ(picked->first, *c.expected) << c.name;
        EXPECT_EQ(picked, &*settings.replies.find(*c.expected)) << c.name; // borrowed, not copied
    }
}

} // namespace
} // namespace quill::autoreply
