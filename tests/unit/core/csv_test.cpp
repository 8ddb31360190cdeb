#include <gtest/gtest.h>

#include <sstream>

#include "core/csv.h"

namespace quill::core {
namespace {

using Records = std::vector<CsvRecord>;

Records read_all(std::string_view text, CsvOptions options = {}) {
    CsvReader reader(text, options);
    Records records;
    while (auto record = reader.next())
        records.push_back(*record);
    return records;
}

std::string write_all(const Records& records, char separator = ',') {
    std::ostringstream out;
    CsvWriter writer(out, separator);
    for (const auto& record : records)
        writer.write_record(record);
    return out.str();
}

TEST(CsvReading, ReadsEveryDialectCase) {
    struct Case {
        const char* name;
        std::string text;
        CsvOptions options;
        Records expected;
    };
    const CsvOptions pipe{.separator = '|'};
    const CsvOptions crlf_only{.lone_cr_ends_line = false};
    const CsvOptions keep_blank{.skip_blank_lines = false};
    const std::vector<Case> cases = {
        {"LF", "a,b\nc,d\n", {}, {{"a", "b"}, {"c", "d"}}},
        {"CRLF", "a,b\r\nc,d\r\n", {}, {{"a", "b"}, {"c", "d"}}},
        {"CR", "a,b\rc,d", {}, {{"a", "b"}, {"c", "d"}}},
        {"mixed ends, no final end", "a\r\nb\rc\nd", {}, {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"lone CR is text when only LF and CRLF end lines", "a\rb,c\r\nd", crlf_only, {{"a\rb", "c"}, {"d"}}},
        {"blank lines skipped", "\n\na\n\r\n\rb\n\n", {}, {{"a"}, {"b"}}},
        {"blank lines kept", "a\n\nb\n", keep_blank, {{"a"}, {""}, {"b"}}},
        {"quoted separators and line ends", "\"a,b\",\"c\nd\",\"e\r\nf\"\n", {}, {{"a,b", "c\nd", "e\r\nf"}}},
        {"quotes inside quotes", "\"say \"\"hi\"\"\",\"\"\"\",\"\"\n", {}, {{"say \"hi\"", "\"", ""}}},
        {"a quote inside an unquoted field is text", "ab\"c,d\"\n", {}, {{"ab\"c", "d\""}}},
        {"short and long records", "h1,h2,h3\nx\ny,z,w,v\n", {}, {{"h1", "h2", "h3"}, {"x"}, {"y", "z", "w", "v"}}},
        {"empty fields", ",,\n,\n", {}, {{"", "", ""}, {"", ""}}},
        {"nothing is trimmed", " a , b \n", {}, {{" a ", " b "}}},
        {"byte-order mark kept", "\xEF\xBB\xBFname,host\n", {}, {{"\xEF\xBB\xBFname", "host"}}},
        {"pipe separator", "a|b,c|\"d|e\"\n", pipe, {{"a", "b,c", "d|e"}}},
        {"tab separator", "a\tb c\n", {.separator = '\t'}, {{"a", "b c"}}},
        {"empty text", "", {}, {}},
        {"UTF-8 passes unchanged", "名前,Zoë\n", {}, {{"名前", "Zoë"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_all(c.text, c.options), c.expected) << c.name;
}

TEST(CsvReading, ABadRecordIsReportedAndReadingGoesOn) {
    CsvReader reader("name\n\"ab\"cd,e\nok\n\"never closed\nmore");
    EXPECT_EQ(reader.next(), CsvRecord{"name"});
    try {
        reader.next();
        ADD_FAILURE() << "text after a closing quote was accepted";
    } catch (const CsvError& e) {
        EXPECT_STREQ(e.what(), "a quoted field on line 2 is followed by text before the next separator");
    }
    EXPECT_EQ(reader.next(), CsvRecord{"ok"});
    EXPECT_EQ(reader.record_line(), 3u);
    EXPECT_THROW(reader.next(), CsvError);
    EXPECT_EQ(reader.next(), std::nullopt);
}

TEST(CsvReading, AStreamIsReadInChunksWithRecordsAcrossThem) {
    // Larger than one chunk, with a quoted field and a CRLF straddling the boundaries somewhere.
    Records records;
    for (int i = 0; i < 20000; ++i)
        records.push_back({"row " + std::to_string(i), "a \"quoted\", value", "multi\r\nline"});
    std::istringstream in(write_all(records));
    CsvReader reader(in);
    Records read;
    while (auto record = reader.next())
        read.push_back(*record);
    EXPECT_EQ(read, records);
}

TEST(CsvWriting, QuotesOnlyWhenNeededAndRoundTrips) {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"plain", "plain"},   {"a,b", "\"a,b\""}, {"say \"x\"", "\"say \"\"x\"\"\""}, {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""}, {"", ""},           {" padded ", " padded "},           {"a|b", "a|b"},
    };
    for (const auto& [field, written] : fields)
        EXPECT_EQ(csv_field(field, ','), written) << field;
    EXPECT_EQ(csv_field("a|b", '|'), "\"a|b\"");
    EXPECT_EQ(csv_field("a,b", '\t'), "a,b");

    EXPECT_EQ(write_all({{"name", "host"}, {"x, y", ""}}), "name,host\n\"x, y\",\n");
    const Records tricky = {{"h1", "h2"}, {"a,b", "c\"d"}, {"", "line\r\nend"}, {"\r", "\n"}, {"名前", " "}};
    for (const char separator : {',', '|', '\t'})
        EXPECT_EQ(read_all(write_all(tricky, separator), {.separator = separator}), tricky) << separator;
}

} // namespace
} // namespace quill::core
