/*
 * Tests spintax at three levels: the check that a text is a usable preset, the resolver that
 * replaces groups by alternatives, and the commands that store presets. The resolver takes its
 * choices from a callback, so fixed callbacks make its results predictable, and seeded generators
 * let it be compared with the slow rescanning version on random texts. The command tests run
 * through the command table and then read the presets back from the same state.
 */
#include <gtest/gtest.h>

#include <random>

#include "campaigns/commands.h"
#include "campaigns/content_library.h"
#include "campaigns/spintax.h"
#include "database_command_test.h"
#include "spintax_reference.h"

namespace quill::campaigns {
namespace {

// Ignores the number of alternatives, so it can also return an index past the end, which one test
// relies on.
SpintaxChoice always(std::size_t index) {
    return [index](std::size_t) { return index; };
}
// A group needs a bar and so has at least two alternatives, which keeps count - 1 from wrapping
// around.
SpintaxChoice last() {
    return [](std::size_t count) { return count - 1; };
}

TEST(SpintaxCheck, APresetMustBeginAndEndWithABraceAndHoldABar) {
    struct Case {
        const char* content;
        bool passes;
    };
    // The text is trimmed first, then only its two ends and the presence of a bar count; braces
    // need not pair up. So "{Hi} friend {a|b}" passes although its first group has no bar, while
    // "}|{" has all three characters but the wrong ends.
    for (const Case& c :
         {Case{"{Hello|Hi|Greetings}", true}, Case{" \n{Hello|Hi}\t ", true}, Case{"{a|}", true},
          Case{"{{a|b}|c}", true}, Case{"{Hi} friend {a|b}", true}, Case{"{|}", true}, Case{"{a|b", false},
          Case{"{Hello}", false}, Case{"Hello|Hi", false}, Case{"{Hello|Hi} there", false}, Case{"", false},
          Case{"   ", false}, Case{"{", false}, Case{"}|{", false}})
        EXPECT_EQ(is_spintax_preset(c.content), c.passes) << c.content;
}

TEST(SpintaxResolve, GroupsResolveFromTheInsideOutAndEverythingElseIsLiteral) {
    struct Case {
        const char* text;
        const char* first;
        const char* last;
    };
    // Two traces: "{x{a|b}y|z}" with the first choice becomes "{xay|z}" and then "xay". In
    // "{a{|b}" the only closing brace belongs to the inner opening one, whose alternatives are
    // empty and "b", so the outer brace stays as text and the results are "{a" and "{ab".
    for (const Case& c : {
             Case{"{Hello|Hi|Greetings} there", "Hello there", "Greetings there"},
             Case{"{a||b}", "a", "b"},
             Case{"{a|}", "a", ""},
             Case{"{{a|b}|c}", "a", "c"},
             Case{"{x{a|b}y|z}", "xay", "z"},
             Case{"{Hi} friend", "{Hi} friend", "{Hi} friend"}, // no bar: literal
             Case{"{a{b}|c}", "a{b}", "c"},                     // a literal group inside an alternative
             Case{"a|b}", "a|b}", "a|b}"},                      // bar and brace outside any group
             Case{"}{a|b}{", "}a{", "}b{"},                     // unmatched braces are kept
             Case{"{a|{b}", "{a|{b}", "{a|{b}"},                // the bar's group never closes
             Case{"{a{|b}", "{a", "{ab"},
             Case{"\\{a|b\\}", "\\a", "\\b\\"}, // a backslash escapes nothing
             Case{"{caf\u00e9|\u4f60\u597d}", "caf\u00e9", "\u4f60\u597d"},
             Case{"", "", ""},
         }) {
        EXPECT_EQ(resolve_spintax(c.text, always(0)), c.first) << c.text;
        EXPECT_EQ(resolve_spintax(c.text, last()), c.last) << c.text;
    }
}

TEST(SpintaxResolve, EachGroupIsOneChoiceAmongItsAlternatives) {
    std::vector<std::size_t> counts;
    const auto recorded = [&](std::size_t count) {
        counts.push_back(count);
        return std::size_t{1};
    };
    // Choices are asked for in the order in which groups close. "a|b" offers 2 and index 1 gives
    // "b"; "d|e|f" offers 3 and gives "e"; the outer group, by then "c|e|g", offers 3 and gives
    // "e" again.
    EXPECT_EQ(resolve_spintax("{a|b} {c|{d|e|f}|g}", recorded), "b e");
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 3, 3}));
    // A choice past the end is taken as the last alternative rather than reading outside the group.
    EXPECT_EQ(resolve_spintax("{a|b}", always(9)), "b");
}

// Random texts over the characters that matter, each resolved with the same random choices by the one-pass
// resolver and by the literal rescanning rule.
TEST(SpintaxResolve, AgreesWithRescanningOnRandomTexts) {
    // The fixed seed repeats the same texts on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 texts(20261215);
    // With so few characters, nested, unmatched and empty groups turn up often in short texts.
    // Length 0 is drawn too, which covers the empty text.
    const std::string alphabet = "{}|ab";
    for (int round = 0; round < 5000; ++round) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, 24)(texts), ' ');
        for (char& c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(texts)];
        const auto seed = texts();
        // Two generators with one seed hand both resolvers the same stream of numbers. A resolver
        // that asked for its choices in another order, or once too often, would draw different
        // picks for its groups.
        std::mt19937 fast_rng(seed), slow_rng(seed);
        const auto fast = resolve_spintax(text, [&](std::size_t n) { return fast_rng() % n; });
        const auto slow = testing::resolve_spintax_by_rescanning(text, [&](std::size_t n) { return slow_rng() % n; });
        ASSERT_EQ(fast, slow) << text;
    }
}

class SpintaxPresets : public quill::testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
    }
    static nlohmann::json input(const std::string& name, const std::string& content) {
        return {{"input", {{"name", name}, {"content", content}}}};
    }
    nlohmann::json save(nlohmann::json arguments) { return run_json("save_spintax_preset", std::move(arguments)); }
};

TEST_F(SpintaxPresets, RefusalsComeNameFirstAndBeforeTheDatabase) {
    // Dropping the table makes any later query on it fail with another message, so the sentences
    // below must come from checks made earlier.
    sql("DROP TABLE spintax_presets");
    struct Case {
        nlohmann::json arguments;
        const char* sentence;
    };
    // In the first case both fields are wrong and the name is reported. The last has a valid
    // group, but text follows the closing brace.
    for (const Case& c : {Case{input(" ", "not spintax"), "Spintax preset name is required."},
                          Case{input("G", "{Hello}"), "Use spintax format such as {Hello|Hi|Greetings}."},
                          Case{input("G", "Hello|Hi"), "Use spintax format such as {Hello|Hi|Greetings}."},
                          Case{input("G", "{Hello|Hi} there"), "Use spintax format such as {Hello|Hi|Greetings}."}})
        EXPECT_EQ(failure_of("save_spintax_preset", c.arguments), c.sentence) << c.arguments.dump();
}

TEST_F(SpintaxPresets, SavingTrimsAndMovesThePresetToTheTop) {
    // Inserted directly to give it an old time, so that presets saved through the command sort
    // above it.
    sql("INSERT INTO spintax_presets (name, content, updated_at) VALUES ('Old', '{x|y}', '2020-01-01 00:00:00')");
    const auto saved = save(input(" Greeting ", "\n {Hello|Hi|Greetings}\r\n"));
    EXPECT_EQ(saved["name"], "Greeting");
    EXPECT_EQ(saved["content"], "{Hello|Hi|Greetings}");
    EXPECT_EQ(saved.size(), 5u);
    // If the clock moves to the next second between the two saves, "closing" is the newer one and
    // still comes first, so the expected order does not depend on timing. A plain byte comparison
    // would put "Greeting" first, as capitals sort before small letters.
    save(input("closing", "{Hi} friend {a|b}"));
    auto listed = list_spintax_presets(*state_);
    EXPECT_EQ(listed[0].name, "closing"); // same second: by name in any letter case
    EXPECT_EQ(listed[1].name, "Greeting");
    EXPECT_EQ(listed[2].name, "Old");

    // Puts the other two at 2021, still newer than the 2020 of "Old", so only a fresh time written
    // by the update can bring "Old" to the top.
    sql("UPDATE spintax_presets SET updated_at = '2021-01-01 00:00:00' WHERE name <> 'Old'");
    auto update = input("Old", " {a|} ");
    update["input"]["id"] = listed[2].id;
    EXPECT_EQ(save(update)["content"], "{a|}");
    EXPECT_EQ(list_spintax_presets(*state_)[0].name, "Old");
}

TEST_F(SpintaxPresets, ConflictsUnknownIdsAndDeletes) {
    const auto saved = save(input("Greeting", "{a|b}"));
    // Differs from the stored name in letter case alone and is still a duplicate.
    EXPECT_EQ(failure_of("save_spintax_preset", input("greeting", "{c|d}")),
              "Unable to create the spintax preset: UNIQUE constraint failed: spintax_presets.name");
    auto update = input("Other", "{c|d}");
    // As no row has this id, the update changes nothing and the failure appears on reading the
    // preset back.
    update["input"]["id"] = 404;
    EXPECT_EQ(failure_of("save_spintax_preset", update),
              "Unable to read the saved spintax preset: Query returned no rows");
    EXPECT_EQ(run("delete_spintax_preset", {{"presetId", 404}}), "null");
    EXPECT_EQ(run("delete_spintax_preset", {{"presetId", saved["id"]}}), "null");
    EXPECT_TRUE(list_spintax_presets(*state_).empty());
}

} // namespace
} // namespace quill::campaigns
