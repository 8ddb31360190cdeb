/*
 * Compares parse_json with nlohmann's own parser, then checks against fixed expectations what that
 * comparison can't see. Each text goes through both parsers, a refusal becomes nullopt, and two
 * accepted values are compared as dumped text, so a number kept as an integer by one and as a
 * double by the other shows up. Why and where a text was refused is lost on the way, so a separate
 * table covers the messages and positions.
 */
#include "commands/json_parse.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quill::commands {
namespace {

// What nlohmann's own parser makes of `text`: its value written out, or nothing when it refuses the text.
std::optional<std::string> reference(const std::string& text) {
    // An overflowing number such as 1e400 is refused with out_of_range, not parse_error, hence the
    // catch of their common base class.
    try {
        return nlohmann::json::parse(text).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Only JsonParseError counts as a refusal; any other exception escapes and fails the running test.
std::optional<std::string> ours(const std::string& text) {
    try {
        return parse_json(text).dump();
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
}

void expect_same_as_reference(const std::string& text) {
    const auto expected = reference(text);
    const auto got = ours(text);
    EXPECT_EQ(got.has_value(), expected.has_value()) << "text: " << text;
    if (got && expected) {
        EXPECT_EQ(*got, *expected) << "text: " << text;
    }
}

TEST(JsonParse, ReadsAndRefusesWhatTheStandardDoes) {
    // Many entries sit on either side of a limit: 18446744073709551615 still fits an unsigned
    // 64-bit integer, while 18446744073709551616 does not and has to become a double in both
    // parsers. The last entry passes its length, 5, because a string built from the literal alone
    // would end at the NUL.
    const std::vector<std::string> texts = {
        // values and white space
        "true", "false", "null", " \t\r\n[ ]\n", "{}", "[]", "[[],{}]", "\f[]", "tru", "nul", "[true false]",
        "/* c */ []", "[] // c", "[1,]", "{,}", "{\"a\" 1}", "{\"a\":}", "{\"a\":1,}", "{1:2}", "[", "{\"a\":1",
        "{\"a\":1,\"a\":[2],\"b\":{\"a\":{}}}", "\"only a string\"", "[1] [2]",
        // numbers
        "0", "-0", "1.5", "-1.5e-3", "1E+2", "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "--1", "1.0",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1e400",
        "-1e400", "1e-400", "-1e-400", "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "0.000001e-320",
        "123456789012345678901234567890", "0e99999", "100e-2",
        // strings
        "\"\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u00e9\\u20AC\\u0000\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"",
        "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\ud83dx\"", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"a\tb\"",
        "\"a\x7F\"", "\"\xC3\xA9\"", "\"\xC0\x80\"", "\"\xC3\"", "\"\xE0\x80\x80\"", "\"\xE2\x82\xAC\"",
        "\"\xED\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xF0\x9F\x98\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"unterminated", "\"ends in an escape\\",
        std::string("\"a\0b\"", 5)};
    for (const auto& text : texts)
        expect_same_as_reference(text);
}

// Random edits of a document holding every construct: wherever an edit lands, both parsers agree on whether
// the text is JSON and on its value.
TEST(JsonParse, AgreesWithTheReferenceOnEditedDocuments) {
    const std::string seed = R"({"name":"Ana \u00e9 \ud83d\ude00 \"q\" \\ / é","n":[0,-1,2.5e3,18446744073709551615,)"
                             R"(-0.5E-2,true,false,null],"o":{"":{},"a":[[]]},"t":"a\nb\tc"})";
    const std::string alphabet = "{}[]\":,\\ue0123456789.-+Eaflnrst \t\n\x01\x7F\xC3\xA9\xED\xF0\x80";
    // The fixed seed and the plain modulo give the same texts on every run and standard library,
    // so a failure can be repeated.
    std::mt19937 random(20261216);
    for (int i = 0; i < 20'000; ++i) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which lets an insertion append; replacing and
            // erasing have no byte there and leave the text as it is.
            const std::size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                if (at < text.size()) text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                if (at < text.size()) text.erase(at, 1);
            }
        }
        expect_same_as_reference(text);
        if (HasFailure()) return;
    }
}

TEST(JsonParse, AFaultSaysWhereItIs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"a\":\n  tru}", "invalid literal at line 2, column 3"},
        {"[1,\n2,\n\"\\q\"]", "an invalid escape inside a string at line 3, column 2"},
        {"[\"a\tb\"]", "a control character inside a string at line 1, column 4"},
        {"[1 2]", "unexpected character '2' at line 1, column 4"},
        {"[1", "the JSON text ends before its value is complete at line 1, column 3"},
        {"", "the JSON text is empty"},
        {"[1e999]", "a number too large for a double at line 1, column 2"},
        // A NUL byte ends nothing: what follows it is still part of the text.
        {std::string("[1]\0x", 5), "unexpected text after the JSON value at line 1, column 4"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parse_json(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const JsonParseError& e) {
            EXPECT_EQ(e.what(), message) << text;
        }
    }
}

TEST(JsonParse, ReadsALargeStringWhole) {
    std::string content;
    for (int i = 0; i < 50'000; ++i)
        content += "row " + std::to_string(i) + ",\"quoted\",caf\xC3\xA9\r\n";
    // Dumping turns the quotes and line ends of each row into escapes, so the parser keeps
    // switching between plain runs, escapes and a two-byte character over more than a million
    // bytes.
    const std::string text = nlohmann::json({{"content", content}}).dump();
    const auto parsed = parse_json(text);
    EXPECT_EQ(parsed.at("content").get_ref<const std::string&>(), content);
}

} // namespace
} // namespace quill::commands
