#include <gmock/gmock.h>

#include "core/language.h"
#include "settings_fixture.h"

namespace quill::core::testing {
namespace {

using Tag = std::optional<std::string>;

// One rule for footer keys, off-hours reply keys and rule translations alike.
TEST(LanguageCodes, NormaliseOrRefuse) {
    const std::vector<std::pair<std::string, Tag>> cases = {
        {" ZH_cn\t", "zh-CN"},
        {"en-us", "en-US"},
        {"zh-hant", "zh-Hant"},
        {" ZH-hant-tw ", "zh-Hant-TW"},
        {"sr-latn-001", "sr-Latn-001"},
        {"de-ch-1996", "de-CH-1996"},
        {"en-x1", "en-x1"},
        {"EN", "en"},
        {"e", std::nullopt},
        {"e1", std::nullopt},
        {"en--us", std::nullopt},
        {"en-", std::nullopt},
        {"", std::nullopt},
        {"12", std::nullopt},
        {"abcdefghi", std::nullopt},
        {"en-abcdefghi", std::nullopt},
        {"en-ü", std::nullopt},
        {"x1", std::nullopt},
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-dddd", "en-aaaaaaaa-bbbbbbbb-cccccccc-Dddd"},
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-dddddd", std::nullopt}, // 36 bytes
        {std::string(36, 'a'), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalize_language_code(text), expected) << text;
}

TEST(LanguageCodes, StoredKeysAreNormalisedOnReadingAndOthersKept) {
    const std::map<std::string, int> stored = {{"zh-hant", 1}, {"not a code", 2}, {"EN", 3}, {"en", 4}};
    const std::map<std::string, int> expected = {{"zh-Hant", 1}, {"not a code", 2}, {"en", 3}};
    EXPECT_EQ(with_normalized_codes(stored), expected);
    EXPECT_EQ(normalized_or_stored("zh_hant"), "zh-Hant");
    EXPECT_EQ(normalized_or_stored("??"), "??");
}

using Language = SettingsTest;

TEST_F(Language, SetTrimsAndRefusesOtherValues) {
    EXPECT_EQ(get_language(database), "en");
    EXPECT_EQ(set_language(database, " zh-CN\n"), "zh-CN");
    EXPECT_EQ(get_language(database), "zh-CN");
    for (const char* bad : {"zh-cn", "ms", "EN", ""}) {
        try {
            set_language(database, bad);
            ADD_FAILURE() << bad;
        } catch (const commands::UserError& e) {
            EXPECT_STREQ(e.what(), "The selected language is not supported.");
        }
    }
    EXPECT_EQ(get_language(database), "zh-CN");
}

TEST_F(Language, GetAnswersWhatASaveStored) {
    save({{"language", "ms-MY"}});
    EXPECT_EQ(get_language(database), "ms-MY");
    // Stored by hand, outside the three: answered as stored.
    exec("UPDATE settings SET language = 'fr'");
    EXPECT_EQ(get_language(database), "fr");
}

} // namespace
} // namespace quill::core::testing
