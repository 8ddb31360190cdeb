#include <gmock/gmock.h>

#include "core/language.h"
#include "settings_fixture.h"

namespace quill::core::testing {
namespace {

using Tag = std::optional<std::string>;

TEST(LanguageTags, NormaliseByTheFooterAndOffHoursRules) {
    struct Case {
        const char* text;
        Tag footer;
        Tag off_hours;
    };
    const std::vector<Case> cases = {
        {" ZH_cn\t", "zh-CN", "zh-CN"},
        {"en-us", "en-US", "en-US"},
        {"zh-hant", "zh-Hant", "zh-hant"},
        {"ZH-HANT-tw", "zh-Hant-TW", "zh-hant-TW"},
        {"sr-latn-001", "sr-Latn-001", "sr-latn-001"},
        {"en-x1", "en-x1", "en-x1"},
        {"EN", "en", "en"},
        {"e", std::nullopt, std::nullopt},
        {"en--us", std::nullopt, std::nullopt},
        {"en-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"12", std::nullopt, std::nullopt},
        {"abcdefghi", std::nullopt, std::nullopt},
        {"en-abcdefghi", std::nullopt, std::nullopt},
        {"en-ü", std::nullopt, std::nullopt},
        {"x1", std::nullopt, std::nullopt},
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-dddd", "en-aaaaaaaa-bbbbbbbb-cccccccc-Dddd",
         "en-aaaaaaaa-bbbbbbbb-cccccccc-dddd"},
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-dddddd", std::nullopt, std::nullopt}, // 36 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_language_tag(c.text), c.footer) << c.text;
        EXPECT_EQ(normalize_off_hours_language(c.text), c.off_hours) << c.text;
    }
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
