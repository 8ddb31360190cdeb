/*
 * Feeds raw contact text to the sync normalizers and compares the exact results; except for the
 * length limiter, an empty answer means there was nothing usable in the input. Only the birthday
 * table depends on the day of the run, through a helper that counts days in UTC.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "contactsync/normalizers.h"

namespace quill::contactsync {
namespace {

std::string utc_date(std::chrono::days offset) {
    const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                                        offset};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
    return out;
}

TEST(Normalizers, LimitCountsCharactersAfterTrimming) {
    // The limit counts characters, not UTF-8 bytes: three bytes would hold only the first two
    // letters here.
    EXPECT_EQ(limit_sync_text("  M\u00fcller  ", 3), "M\u00fcl");
    // Trimming comes before the cut, so a blank that the cut leaves at the end stays.
    EXPECT_EQ(limit_sync_text("ab cd", 3), "ab ");
    EXPECT_EQ(limit_sync_text("abc", 0), "");
    EXPECT_EQ(limit_sync_text("\u3000\u4f8b\u5b50\u3000", 5), "\u4f8b\u5b50");
}

TEST(Normalizers, Birthdays) {
    // 2024 is a leap year and 2023 is not. The last two rows fix the boundary: tomorrow is
    // refused, today is kept.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2024-2-29", "2024-02-29"},
        {" 1990-7-4 ", "1990-07-04"},
        {"2023-02-29", ""},
        {"1990-01-01T00:00", ""},
        {"1990-13-01", ""},
        {"1990/01/01", ""},
        {"", ""},
        {utc_date(std::chrono::days(1)), ""},
        {utc_date(std::chrono::days(0)), utc_date(std::chrono::days(0))},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalize_birthday(text), expected) << text;
}

TEST(Normalizers, CurrencyCodes) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {" usd ", "USD"}, {"eUr", "EUR"}, {"US", ""}, {"EURO", ""}, {"U$D", ""}, {"\u00c9UR", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalize_currency_code(text), expected) << text;
}

TEST(Normalizers, TwoLetterCodesAndFieldKeys) {
    EXPECT_EQ(normalize_two_letter_code(" en "), "EN");
    EXPECT_EQ(normalize_two_letter_code("gbr"), "");
    EXPECT_EQ(normalize_two_letter_code("\u00e9s"), "");
    // The cut to 64 follows the underscore clean-up: 63 letters, "_" and "b" make 65, and losing
    // the "b" leaves a trailing underscore.
    const std::vector<std::pair<std::string, std::string>> keys{
        {" Two Words!! ", "two_words"},
        {"---", ""},
        {"__a__b__", "a_b"},
        {"caf\u00e9 au lait", "caf_au_lait"},
        {std::string(70, 'k'), std::string(64, 'k')},
        {std::string(63, 'k') + " b", std::string(63, 'k') + "_"},
    };
    for (const auto& [key, expected] : keys)
        EXPECT_EQ(normalize_sync_field_key(key), expected) << key;
}

} // namespace
} // namespace quill::contactsync
