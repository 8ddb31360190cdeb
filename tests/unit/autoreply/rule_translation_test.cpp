// Choosing a rule's translated reply, and the subject of a reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "autoreply/reply_subject.h"
#include "autoreply/rule_translation.h"

namespace quill::autoreply {
namespace {

using nlohmann::json;

// Checks which of a rule's translations is sent and which subject a reply carries. The choice
// tries the preferred language, then the default, then the entries in order, and passes over those
// without a usable body. The JSON object keeps its keys sorted, so "first" means first by key and
// not first written. reply() builds an entry with a fixed subject, since the body is what decides.
json reply(const char* body) {
    return {{"subject", "s"}, {"body", body}};
}

TEST(RuleTranslation, ChoiceByLanguageThenDefaultThenFirstUsable) {
    struct Case {
        const char* name;
        json translations;
        std::string preferred;
        std::string default_language;
        std::optional<std::string> expected_key;
    };
    const json de_en = {{"de", reply("Hallo")}, {"en", reply("Hello")}};
    // Codes are compared in normalised form, but the key returned is the one stored: "ZH_HANT"
    // finds "zh-hant". "pt_br" finds "pt-BR" although "PT" sorts before it, so the full code is
    // tried before the primary subtag; where no full code fits, "pt-BR" settles for "pt".
    const std::vector<Case> cases = {
        {"preferred found", de_en, "de", "en", "de"},
        {"default when preferred missing", de_en, "fr", "en", "en"},
        {"first usable when default missing", de_en, "fr", "it", "de"},
        {"blank preferred uses default", de_en, "  ", "EN", "en"},
        {"full code before primary subtag", {{"PT", reply("a")}, {"pt-BR", reply("b")}}, "pt_br", "en", "pt-BR"},
        {"primary subtag", {{"en", reply("a")}, {"pt", reply("b")}}, "pt-BR", "en", "pt"},
        {"script code", {{"zh", reply("a")}, {"zh-hant", reply("b")}}, "ZH_HANT", "en", "zh-hant"},
        {"blank body passed over", {{"en", reply(" ")}, {"fr", reply("Bonjour")}}, "en", "en", "fr"},
        {"body not a string", {{"en", {{"body", 5}}}, {"fr", reply("x")}}, "en", "en", "fr"},
        {"entry not an object", {{"en", "Hello"}, {"fr", reply("x")}}, "en", "en", "fr"},
        {"subject may be missing", {{"en", {{"body", "Hello"}}}}, "en", "en", "en"},
        {"array", json::array({reply("x")}), "en", "en", std::nullopt},
        {"no usable body", {{"en", reply("")}, {"fr", {{"subject", "x"}}}}, "en", "en", std::nullopt},
        {"empty object", json::object(), "en", "en", std::nullopt},
    };
    for (const Case& c : cases) {
        records::AutoReplyRule rule;
        rule.translations = c.translations;
        rule.default_language = c.default_language;
        const auto picked = pick_rule_translation(rule, c.preferred);
        // A fatal check, because the lines below dereference both optionals.
        ASSERT_EQ(picked.has_value(), c.expected_key.has_value()) << c.name;
        if (!picked) continue;
        EXPECT_EQ(picked->first, *c.expected_key) << c.name;
        EXPECT_EQ(picked->second, c.translations.at(*c.expected_key)) << c.name;
    }
}

TEST(ReplySubject, ReUnlessAlreadyThere) {
    // The prefix is recognised in any case and needs its colon but no space after it, so
    // "re:hello" stays and "Reply needed" gets one. Trimming comes first and includes the no-break
    // and ideographic spaces; otherwise the last subject would get a second prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Hello ", "Re: Hello"},
        {"RE: Hello", "RE: Hello"},
        {"re:hello", "re:hello"},
        {"Reply needed", "Re: Reply needed"},
        {"", "Re: "},
        {" \t ", "Re: "},
        {"\u00a0Re: x\u3000", "Re: x"},
    };
    for (const auto& [subject, expected] : cases)
        EXPECT_EQ(reply_subject(subject), expected) << subject;
}

} // namespace
} // namespace quill::autoreply
