#include "commands/json_scanner.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/json_parse.h"

namespace quill::commands {
namespace {

// Writes down every event, and passes over the values under the key "skip" as a reader of records does.
class TraceEvents {
  public:
    std::string trace;

    bool reads_value() const { return !skipping_.empty() && !skipping_.back() && !skip_next_; }
    void key(std::string& name) {
        trace += "k:" + name + " ";
        skip_next_ = name == "skip";
    }
    void scalar(JsonScalar& token) {
        trace += "s" + std::to_string(static_cast<int>(token.kind)) + ":";
        if (token.kind == JsonScalar::Kind::text) trace += *token.text;
        if (token.kind == JsonScalar::Kind::real) trace += std::to_string(token.real);
        if (token.kind == JsonScalar::Kind::integer) trace += std::to_string(token.integer);
        if (token.kind == JsonScalar::Kind::unsigned_integer) trace += std::to_string(token.unsigned_integer);
        trace += " ";
        skip_next_ = false;
    }
    void open(bool object) {
        trace += object ? "{ " : "[ ";
        skipping_.push_back(!skipping_.empty() && (skipping_.back() || skip_next_));
        skip_next_ = false;
    }
    void close() {
        trace += "} ";
        skipping_.pop_back();
    }

  private:
    // Whether each open container is passed over; the text's top level is read.
    std::vector<bool> skipping_{false};
    bool skip_next_ = false;
};

std::string scan(std::string_view text, std::size_t piece) {
    TraceEvents events;
    std::size_t at = 0;
    const JsonReadPiece read = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min({piece, size, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
    };
    try {
        if (piece == 0) {
            JsonScanner in(text);
            scan_json(in, events);
        } else {
            JsonScanner in(read);
            scan_json(in, events);
        }
    } catch (const JsonParseError& e) {
        return events.trace + "fault: " + e.what();
    }
    return events.trace;
}

// Whatever the pieces a text comes in, even cut inside a token, the events and faults are those of the whole text.
TEST(JsonScanner, ReadsInPiecesAsTheWholeText) {
    const std::vector<std::string> texts = {
        R"({"a": [1, -2, 3.5e2, 18446744073709551616, true, false, null], "b": {"": "x\u00e9\ud83d\ude00\n"}})",
        "\n\n  [\"\xE6\x98\x8E\xF0\x9F\x98\x80\", \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]  \n",
        R"({"skip": [1e999, {"x": 1e999}], "read": 1e999})",
        "[\"\xE6\x98\"]",
        "[\"\\ud83d\\u0041\"]",
        "[\"\\u12\"]",
        "[\"ends",
        "[1,\n 2,\n tru]",
        "[1] x",
        "\xEF\xBB\xBF[]",
        "\xEF\xBB",
        "",
        " \n ",
        "[-]",
        "{\"a\" 1}",
    };
    for (const auto& text : texts) {
        const std::string whole = scan(text, 0);
        for (const std::size_t piece : {1, 2, 3, 7})
            EXPECT_EQ(scan(text, piece), whole) << "pieces of " << piece << ": " << text;
    }
}

TEST(JsonScanner, AFaultSaysWhereItIs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1e999]", "[ fault: a number too large for a double at line 1, column 2"},
        {"{\"skip\": 1e999, \"n\": 1e999}", "{ k:skip k:n fault: a number too large for a double at line 1, column 22"},
        {"[\"\xED\xA0\x80\"]", "[ fault: invalid UTF-8 inside a string at line 1, column 3"},
        {"[\n  \"\\ude00\"]", "[ fault: a low surrogate without its high surrogate at line 2, column 4"},
        {"\xEF\xBB\xBF[]", "fault: a byte-order mark precedes the JSON text"},
        {"  ", "fault: the JSON text holds no value"},
    };
    for (const auto& [text, outcome] : cases)
        EXPECT_EQ(scan(text, 0), outcome) << text;
}

// Plain characters are passed several at a time: whichever byte of a long string ends a run, at whatever offset,
// it is found there, whole or in pieces of one byte.
TEST(JsonScanner, FindsWhereARunOfPlainCharactersEnds) {
    struct Case {
        std::string bytes;
        std::string decoded;
        // The fault at the byte; none where the string reads as the bytes before, `decoded` and those after.
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"\x01", "", "a control character inside a string"},
        {"\x1F", "", "a control character inside a string"},
        {"\x80", "", "invalid UTF-8 inside a string"},
        {"\xFF", "", "invalid UTF-8 inside a string"},
        {"\x7F", "\x7F", ""},
        {" ", " ", ""},
        {"!", "!", ""},
        {"\xC3\xA9", "\xC3\xA9", ""},
        {"\\\"", "\"", ""},
        {"\\\\", "\\", ""},
        {"\\u0041", "A", ""},
    };
    for (const auto& c : cases) {
        for (std::size_t offset = 0; offset < 20; ++offset) {
            const std::string before(offset, 'a'), after(19 - offset, 'b');
            const std::string text = "[\"" + before + c.bytes + after + "\"]";
            const std::string expected =
                c.fault.empty() ? "[ s5:" + before + c.decoded + after + " } "
                                : "[ fault: " + c.fault + " at line 1, column " + std::to_string(offset + 3);
            EXPECT_EQ(scan(text, 0), expected) << text;
            EXPECT_EQ(scan(text, 1), expected) << text;
        }
    }
}

// White space is passed several bytes at a time too; the place after it counts every byte and line feed.
TEST(JsonScanner, CountsThePlaceAfterLongWhiteSpace) {
    for (const std::string indent : {"", " ", "\t", "\r\n", " \t \r"}) {
        for (std::size_t spaces = 0; spaces < 20; ++spaces) {
            const std::string text =
                "[1,\n" + indent + std::string(spaces, ' ') + "\n" + std::string(spaces, ' ') + "x]";
            const std::string expected = "[ s3:1 fault: unexpected character 'x' at line " +
                                         std::to_string(indent.find('\n') == std::string::npos ? 3 : 4) + ", column " +
                                         std::to_string(spaces + 1);
            EXPECT_EQ(scan(text, 0), expected) << text;
            EXPECT_EQ(scan(text, 1), expected) << text;
        }
    }
}

// A text longer than the window: the place of a fault counts the bytes and lines the window has let go of.
TEST(JsonScanner, APlaceCountsWhatTheWindowHasLetGo) {
    std::string text = "[\n";
    while (text.size() < 1'500'000)
        text += "  \"" + std::string(1000, 'x') + "\",\n";
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    text += "  \"a\\qb\"]";
    const std::string expected =
        "an invalid escape inside a string at line " + std::to_string(lines + 1) + ", column 5";
    for (const std::size_t piece : {std::size_t(0), std::size_t(4096), std::size_t(1) << 20}) {
        const std::string outcome = scan(text, piece);
        EXPECT_EQ(outcome.substr(outcome.find("fault: ") + 7), expected) << "pieces of " << piece;
    }
}

} // namespace
} // namespace quill::commands
