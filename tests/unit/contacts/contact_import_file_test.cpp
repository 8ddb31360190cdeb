// Reading contact import files: the three shapes, the header rules, row numbering, and which records are kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/errors.h"
#include "contacts/contact_import_file.h"

namespace quill::contacts {
namespace {

std::vector<ContactImportRow> rows_of(const std::string& filename, const std::string& content) {
    records::ImportContactsInput input;
    input.filename = filename;
    input.content = content;
    return read_contact_import_file(input).rows;
}

std::string failure_of(const std::string& filename, const std::string& content) {
    try {
        rows_of(filename, content);
    } catch (const commands::UserError& e) {
        return e.sentence();
    }
    return "<no failure>";
}

// "row:email" for each kept row, to compare a whole file at a glance.
std::string summary(const std::vector<ContactImportRow>& rows) {
    std::string out;
    for (const auto& row : rows)
        out += (out.empty() ? "" : " ") + std::to_string(row.row) + ":" + row.email;
    return out;
}

TEST(ContactImportFile, ShapeFollowsTheNameAndTheFirstLine) {
    const struct {
        const char* filename;
        std::string content;
        std::string rows;
    } cases[] = {
        // A plain list: lower-cased, trimmed, blank lines keep their numbers, CRLF and a last line without LF.
        {"list.txt", "  ANN@X.COM \r\n\r\n\tbob@y.com", "1:ann@x.com 3:bob@y.com"},
        {"LIST.TXT", "ann@x.com\n", "1:ann@x.com"},
        {"list.txt", "", ""},
        // No tab in the first line: each whole line is an address, separators included.
        {"list.txt", "ann@x.com\nbob@y.com\tBob\nc,d", "1:ann@x.com 2:bob@y.com\tbob 3:c,d"},
        // A tab in the first line: tab-separated with a header.
        {"people.txt", "first_name\tEMAIL\r\nAnn\tAnn@X.com\r\n", "2:ann@x.com"},
        // Every other name is comma-separated, whatever the content.
        {"people.tsv", "email,first_name\nann@x.com,Ann", "2:ann@x.com"},
        {"", "email\nann@x.com", "2:ann@x.com"},
        {"people.txt.csv", "email\nann@x.com", "2:ann@x.com"},
        // Records are numbered, not lines: a blank line is no record, a quoted line break stays in its field.
        {"a.csv", "email,notes\r\n\r\nann@x.com,\"one\r\ntwo\"\r\nbob@y.com,x\r\n", "2:ann@x.com 3:bob@y.com"},
        {"a.csv", "email\rann@x.com\rbob@y.com", "2:ann@x.com 3:bob@y.com"},
        // Full Unicode lower-casing of the address column.
        {"a.csv", "email\n\xC3\x89MILE@X.COM", "2:\xC3\xA9mile@x.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(rows_of(c.filename, c.content)), c.rows) << c.filename << ": " << c.content;
}

TEST(ContactImportFile, FailuresEndTheRead) {
    const std::string no_email = "The contact CSV must include an email column.";
    const std::string bad_key =
        "Field keys must start with a letter and contain only letters, numbers, or underscores.";
    const struct {
        const char* filename;
        std::string content;
        std::string sentence;
    } cases[] = {
        {"a.csv", "", no_email},
        {"a.tsv", "email\tname\nann@x.com\tAnn", no_email},
        {"a.csv", "E-mail,name\nann@x.com,Ann", no_email},
        // A byte-order mark is part of the first heading.
        {"a.csv",
         "\xEF\xBB\xBF"
         "email\nann@x.com",
         no_email},
        {"a.csv", "email,First Name\nann@x.com,Ann", bad_key},
        {"a.csv", "email,custom.\nann@x.com,x", bad_key},
        {"a.csv", "email,custom._x\nann@x.com,x", bad_key},
        {"a.csv", "\"email\nann@x.com", "Unable to read contact import headers: "},
        {"a.csv", "email\nann@x.com\n\"bob@y.com", "Unable to read a contact row: "},
        {"a.csv", "email,__custom_fields_schema\nann@x.com,{}", "Unable to read custom field definitions: "},
        {"a.csv", "email,__custom_fields_schema\nann@x.com,\"[{\"\"key\"\":\"\"tier\"\"}]\"",
         "Unable to read custom field definitions: "},
    };
    for (const auto& c : cases) {
        const auto sentence = failure_of(c.filename, c.content);
        EXPECT_EQ(sentence.substr(0, c.sentence.size()), c.sentence) << c.content;
        if (c.sentence.ends_with(": ")) {
            EXPECT_GT(sentence.size(), c.sentence.size()) << "no cause: " << c.content;
        }
    }
}

TEST(ContactImportFile, ABadHeadingFailsOnlyWhenThereIsADataRecord) {
    EXPECT_EQ(rows_of("a.csv", "email,First Name\n").size(), 0u);
}

TEST(ContactImportFile, ColumnsFillTheirFields) {
    const auto rows =
        rows_of("a.csv", " EMAIL ,Phone,phone,first_name,last_name,display_name,status,consent_at,consent_source,"
                         "verification_status,custom.Loyalty_Tier,plan\n"
                         "Ann@X.com, 111 , 222 , Ann , Lee ,Dr Ann Lee,deleted,2020,web,invalid, Gold ,\n"
                         "bob@y.com,,,Bob,Tan,Bob Tan\n"
                         "cy@z.com,,,,,,,,,,,,extra\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].email, "ann@x.com");
    EXPECT_EQ(rows[0].phone, "222");
    EXPECT_EQ(rows[0].first_name, "Ann");
    EXPECT_EQ(rows[0].display_name, "Dr Ann Lee");
    EXPECT_TRUE(rows[0].display_name_custom);
    EXPECT_EQ(rows[0].custom_values, (nlohmann::json{{"loyalty_tier", "Gold"}, {"plan", ""}}));
    // A short record reads its missing cells as empty texts.
    EXPECT_EQ(rows[1].custom_values, (nlohmann::json{{"loyalty_tier", ""}, {"plan", ""}}));
    EXPECT_FALSE(rows[1].display_name_custom);
    EXPECT_FALSE(rows[2].display_name_custom);
    EXPECT_EQ(rows[2].consent, "");

    records::ImportContactsInput input;
    input.filename = "a.csv";
    input.content = "email,custom.b,a\nann@x.com,1,2";
    EXPECT_EQ(read_contact_import_file(input).custom_keys, (std::set<std::string>{"a", "b"}));
    input.content = "email,b\n";
    EXPECT_TRUE(read_contact_import_file(input).custom_keys.empty());
}

TEST(ContactImportFile, ARecordWithoutAddressNamesPhoneOrCustomValueIsDropped) {
    EXPECT_EQ(summary(rows_of("a.csv", "email,company,notes,tier\n,Acme,hello,\n,,,Gold\n,x,,\n")), "3:");
    EXPECT_EQ(summary(rows_of("a.csv", "email,last_name\n,Lee\n")), "2:");
}

TEST(ContactImportFile, DefinitionsComeFromTheFirstNonEmptySchemaCell) {
    const std::string tier = R"([{""id"":4,""label"":""Tier"",""key"":""tier"",""fieldType"":""single_select"",)"
                             R"(""options"":[""Gold""],""archived"":false,""createdAt"":""c"",""updatedAt"":""u"",)"
                             R"(""extra"":1}])";
    records::ImportContactsInput input;
    input.filename = "a.csv";
    input.content = "email,__custom_fields_schema\na@x.com,\nb@x.com,[]\nc@x.com,\"" + tier + "\"\nd@x.com,not read\n";
    const auto file = read_contact_import_file(input);
    ASSERT_EQ(file.schema_fields.size(), 1u);
    EXPECT_EQ(file.schema_fields[0].label, "Tier");
    EXPECT_EQ(file.schema_fields[0].options, std::vector<std::string>{"Gold"});
    EXPECT_EQ(file.rows.size(), 4u);
    EXPECT_TRUE(file.custom_keys.empty());
}

} // namespace
} // namespace quill::contacts
