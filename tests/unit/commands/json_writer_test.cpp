/*
 * Pins the exact text that to_json_text gives for records, strings, numbers and JSON documents,
 * and then the limits and options of parse_json. A record gets its JSON form from a write_json
 * overload for its type, as Sample has below. Exact strings are compared because key order, the
 * form of reals and the replacement of bad UTF-8 are all part of what is promised.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "commands/json_writer.h"

namespace quill::commands {
namespace {

// Holds one member for each kind of field under test. The test fills it by position, so reordering
// the members means reordering that initialiser too.
struct Sample {
    std::int64_t id = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::map<std::string, std::string> footers;
    double score = 0;
    std::optional<bool> flag;
    Count rows;
};

// The order of these calls is the order of the keys in the output. An empty optional is still
// passed to field, which writes null instead of dropping the key.
void write_json(JsonWriter& w, const Sample& s) {
    w.begin_object();
    w.field("id", s.id);
    w.field("note", s.note);
    w.field("tags", s.tags);
    w.field("footers", s.footers);
    w.field("score", s.score);
    w.field("flag", s.flag);
    w.field("rows", s.rows);
    w.end_object();
}

TEST(JsonWriter, RecordKeepsEveryKeyInDeclarationOrder) {
    Sample empty;
    EXPECT_EQ(to_json_text(empty), R"({"id":0,"note":null,"tags":[],"footers":{},"score":0.0,"flag":null,"rows":0})");

    // An empty note is written as "" and so stays distinct from a missing one, which is null. The
    // footers come out in the map's key order, not the order given here, and the count is the
    // largest unsigned 64-bit value, beyond what the signed id could hold.
    Sample full{-1, "", {"a", "b"}, {{"zh-CN", "z"}, {"en", "e"}, {"ms", "m"}}, 3, false, Count{18446744073709551615u}};
    EXPECT_EQ(to_json_text(full), R"({"id":-1,"note":"","tags":["a","b"],"footers":{"en":"e","ms":"m","zh-CN":"z"},)"
                                  R"("score":3.0,"flag":false,"rows":18446744073709551615})");
}

// Reals stay plain from 0.00001 up to just under 1e16 and take an exponent outside that range. A
// whole plain real keeps ".0", so 3.0 doesn't turn into an integer when read back.
TEST(JsonWriter, ValueTable) {
    struct Case {
        std::string name;
        std::string written;
        std::string expected;
    };
    // JSON has no spelling for NaN or the infinities, so both are expected as null.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Bad UTF-8 becomes U+FFFD, the bytes EF BF BD, once for each longest piece that could have
    // begun a character. E2 82 is a proper beginning cut short and gives one; C0 can't begin
    // anything and AF is a stray, giving two; ED can't be followed by A0, so the surrogate's three
    // bytes give three.
    const std::vector<Case> cases = {
        {"quote, line feed, tab", to_json_text(std::string("a\"b\nc\td")), R"("a\"b\nc\td")"},
        {"backslash and slash", to_json_text(std::string("a\\b/c")), R"("a\\b/c")"},
        {"other controls", to_json_text(std::string("\x01\x1f\b\f\r", 5)), R"("\u0001\u001f\b\f\r")"},
        {"non-ASCII and DEL kept", to_json_text(std::string("\xC3\xA9\x7F")), "\"\xC3\xA9\x7F\""},
        {"stray continuation byte", to_json_text(std::string("a\x80z")), "\"a\xEF\xBF\xBDz\""},
        {"cut-off sequence", to_json_text(std::string("a\xE2\x82")), "\"a\xEF\xBF\xBD\""},
        {"overlong form", to_json_text(std::string("\xC0\xAF")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate", to_json_text(std::string("\xED\xA0\x80")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"four-byte emoji", to_json_text(std::string("\xF0\x9F\x98\x80")), "\"\xF0\x9F\x98\x80\""},
        {"real 3", to_json_text(3.0), "3.0"},
        {"real 0", to_json_text(0.0), "0.0"},
        {"real 1.5", to_json_text(1.5), "1.5"},
        {"real -2.25", to_json_text(-2.25), "-2.25"},
        {"real 0.1", to_json_text(0.1), "0.1"},
        {"real 1e-5 plain", to_json_text(0.00001), "0.00001"},
        {"real below 1e-5", to_json_text(1.5e-7), "1.5e-7"},
        {"real just under 1e16", to_json_text(9999999999999998.0), "9999999999999998.0"},
        {"real 1e16", to_json_text(1e16), "1e16"},
        {"real 1.25e20", to_json_text(1.25e20), "1.25e20"},
        {"NaN", to_json_text(nan), "null"},
        {"infinity", to_json_text(-inf), "null"},
        {"integer -1", to_json_text(std::int64_t{-1}), "-1"},
        {"largest id", to_json_text(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {"smallest integer", to_json_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"nothing", to_json_text(std::nullopt), "null"},
        {"document sorted", to_json_text(nlohmann::json::parse(R"({"b":1,"a":"x"})")), R"({"a":"x","b":1})"},
        {"document sorted at depth",
         to_json_text(nlohmann::json::parse(R"([{"z":{"y":2,"x":1.0}},{"b":true,"a":null}])")),
         R"([{"z":{"x":1.0,"y":2}},{"a":null,"b":true}])"},
        {"document byte order", to_json_text(nlohmann::json::parse("{\"\xC3\xA9\":1,\"z\":2,\"Z\":3}")),
         "{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(JsonWriter, RealsReadBackToTheSameValue) {
    // Includes the smallest subnormal and the largest finite double. The comparison is exact on
    // purpose: a single digit too few in the text would read back as a neighbouring value.
    for (double v : {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, 2.5e-5, 4.35e15}) {
        const std::string text = format_real(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

TEST(JsonParse, LimitsAndOptions) {
    EXPECT_EQ(parse_json(R"({"a":1,"a":2})")["a"], 2);
    EXPECT_THROW(parse_json(R"({"a":1,"a":2})", {.refuse_duplicate_keys = true}), JsonParseError);
    // Keys are duplicates only within one object, so "a" may appear in both inner objects and at
    // the top.
    EXPECT_NO_THROW(parse_json(R"({"a":{"a":1},"b":{"a":1}})", {.refuse_duplicate_keys = true}));

    const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_NO_THROW(parse_json(deep_ok));
    try {
        parse_json(too_deep);
        // FAIL returns from the test, so the checks below don't run if this depth is accepted.
        FAIL() << "depth 129 accepted";
    } catch (const JsonParseError& e) {
        EXPECT_STREQ(e.what(), "nesting deeper than 128 levels");
    }

    EXPECT_THROW(parse_json("\xEF\xBB\xBF{}"), JsonParseError);
    EXPECT_NO_THROW(parse_json("\xEF\xBB\xBF{}", {.allow_bom = true}));
    EXPECT_THROW(parse_json("{\"a\":\"\xFF\"}"), JsonParseError);
    EXPECT_THROW(parse_json("{} x"), JsonParseError);
    EXPECT_THROW(parse_json(""), JsonParseError);
}

} // namespace
} // namespace quill::commands
