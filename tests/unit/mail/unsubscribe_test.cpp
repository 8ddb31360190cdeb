// Choosing the unsubscribe footer for a recipient's language and adding it to the bodies.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mail/unsubscribe.h"

namespace quill::mail {
namespace {

constexpr const char* kDefaults =
    R"({"en":"Reply STOP to stop receiving these emails.",
    "ms":"Balas STOP untuk berhenti menerima e-mel ini.","zh-CN":"回复 STOP 以停止接收这些电子邮件。"})";
const std::string kEnglish = "Reply STOP to stop receiving these emails.";
const std::string kMalay = "Balas STOP untuk berhenti menerima e-mel ini.";
const std::string kChinese = "回复 STOP 以停止接收这些电子邮件。";

TEST(Unsubscribe, FootersAreFoundByTagThenPrimaryLanguageThenSettingsThenEnglish) {
    const auto settings = build_unsubscribe_settings(true, "ms-MY", kDefaults);
    const struct {
        const char* requested;
        std::string expected;
    } cases[] = {
        {"", kMalay}, // no contact language: the settings language, through its
                      // primary subtag
        {"zh_cn", kChinese},
        {"zh-TW", kMalay}, // no zh key: on to the settings language
        {"zh", kChinese},  // a bare language code takes the first footer of that language
        {"ZH", kChinese},
        {"z", kMalay},
        {"EN-gb", kEnglish},
        {"not a tag", kMalay},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_unsubscribe_footer(settings, c.requested), c.expected) << c.requested;

    // A blank footer does not count; the first non-blank one in tag order is the last resort.
    const auto blank_english = build_unsubscribe_settings(true, "fr", R"({"en":"  ","fr-CA":"","ms":"Balas STOP"})");
    EXPECT_EQ(resolve_unsubscribe_footer(blank_english, "fr-CA"), "Balas STOP");

    // A key equal to the bare code wins over the region keys, even when its text is blank; blank region keys are
    // passed over.
    const auto chinese = build_unsubscribe_settings(true, "en", R"({"en":"E","zh":" ","zh-CN":"C"})");
    EXPECT_EQ(resolve_unsubscribe_footer(chinese, "zh"), "E");
    const auto regions = build_unsubscribe_settings(true, "en", R"({"en":"E","zh-CN":" ","zh-HK":"H","zh-TW":"T"})");
    EXPECT_EQ(resolve_unsubscribe_footer(regions, "zh"), "H");
}

TEST(Unsubscribe, WithNoUsableFooterMonitoringFallsBackToTheBuiltInTexts) {
    for (const char* footers : {"{}", R"({"en":" ","ms":""})", "not json", R"({"en":5})", R"({"en":"x"} trailing)"}) {
        EXPECT_EQ(resolve_unsubscribe_footer(build_unsubscribe_settings(true, "zh-CN", footers), ""), kChinese)
            << footers;
        EXPECT_EQ(resolve_unsubscribe_footer(build_unsubscribe_settings(false, "zh-CN", footers), ""), "") << footers;
    }
    EXPECT_TRUE(build_unsubscribe_settings(true, "en", R"({"en":5})").footers.empty());
}

TEST(Unsubscribe, TheFooterEndsBothBodies) {
    const std::string div =
        "<div data-quillstone-unsubscribe-footer=\"true\" style=\"margin-top:24px;padding-top:12px;border-top:1px "
        "solid #e5e0ea;color:#766b80;font-family:Arial,sans-serif;font-size:11px;line-height:1.5\">";
    const struct {
        const char* html;
        const char* text;
        const char* footer;
        std::string html_out;
        std::string text_out;
    } cases[] = {
        {"<p>Hi</p>", "Hi\n\n  ", " Tom & <b>Jerry</b> ",
         "<p>Hi</p>" + div + "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;</div>", "Hi\n\nTom & <b>Jerry</b>"},
        {"", "Plain", "STOP", "", "Plain\n\nSTOP"},
        {"  \n", " \n ", "STOP", "", "STOP"},
        {"<p>Hi</p>", "Hi", "   ", "<p>Hi</p>", "Hi"},
        {"<html><body>x</body></html>", "x", "'q\"", "<html><body>x</body></html>" + div + "&#39;q&quot;</div>",
         "x\n\n'q\""},
    };
    for (const auto& c : cases) {
        const auto [html, text] = append_unsubscribe_footer(c.html, c.text, c.footer);
        EXPECT_EQ(html, c.html_out) << c.footer;
        EXPECT_EQ(text, c.text_out) << c.footer;
    }
}

} // namespace
} // namespace quill::mail
