// The contact and suppression files: what the exports write, and that an export reads back through the import.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "contacts/commands.h"
#include "database_command_test.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// The file whose path a command answered.
std::string read_file(const nlohmann::json& path) {
    // Binary mode keeps the line endings as written, so the newline counts and exact comparisons
    // below see the real bytes. A file that cannot be opened reads as an empty string.
    std::ifstream in(path.get<std::string>(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes its files into the base class's folder and reads them back by the path each command
// answers, which may differ from the path asked for.
class ContactFiles : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // Only lists 1 and 2 exist. The tests use 7 and 9 as lists that are missing.
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'A'), (2, 'B')");
    }
    std::string out(const std::string& name) { return (folder_ / name).string(); }
    // A text without a newline is returned whole, since find then gives npos and substr stops at
    // the end.
    std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
};

TEST_F(ContactFiles, ASuppressionExportImportsBackWithItsReasonsAndScopes) {
    // The comma in this reason forces quotes in the CSV. The second suppression has a list and an
    // empty reason, so together they cover both scopes.
    run("add_suppression", {{"input", {{"email", "ann@example.com"}, {"reason", "Asked, by phone"}}}});
    run("add_suppression", {{"input", {{"email", "bob@example.com"}, {"listId", 2}, {"reason", ""}}}});
    const json path = run_json("export_suppressions", {{"outputPath", out("suppressions")}});
    // The path was given without an extension, and the command added the one that fits the format.
    EXPECT_EQ(path, out("suppressions.csv"));
    const std::string file = read_file(path);
    EXPECT_EQ(first_line(file), "email,scope,list_id,reason,created_at");
    // The search stops before created_at, which depends on the time of the run. The two commas
    // after the 2 enclose the empty reason.
    EXPECT_NE(file.find("bob@example.com,list,2,,"), std::string::npos) << file;
    EXPECT_NE(file.find("ann@example.com,global,,\"Asked, by phone\","), std::string::npos) << file;

    // Empties the table so that the rows checked below can only have come from the file.
    sql("DELETE FROM suppressions");
    // The capital extension must still select the CSV reader.
    const json imported = run_json("import_suppressions", {{"input", {{"filename", "back.CSV"}, {"content", file}}}});
    ASSERT_EQ(imported["suppressions"].size(), 2u);
    EXPECT_EQ(imported["savedAsGlobal"], 0);
    auto db = storage::open_database(state_->database_path);
    // In SQL, joining text with NULL gives NULL, so a global row's missing list id is replaced by
    // a dash before it is joined.
    auto rows = db.prepare("SELECT email || '|' || scope || '|' || COALESCE(list_id, '-') || '|' || reason "
                           "FROM suppressions ORDER BY email");
    std::string stored;
    while (rows.step())
        stored += rows.column<std::string>(0) + ";";
    // An empty reason cell stays empty. A row with no reason cell at all gets "Imported
    // suppression" instead, as a later test shows.
    EXPECT_EQ(stored, "ann@example.com|global|-|Asked, by phone;bob@example.com|list|2|;");
}

// A file exported on another machine names lists this one lacks: those rows become global, wider never narrower,
// and the rows after them are stored too.
TEST_F(ContactFiles, ASuppressionNamingAnUnknownListIsSavedGloballyAndCounted) {
    // List 9 is unknown and list 2 exists. The first and third rows are therefore widened, and the
    // good rows between and after them show that the import carries on.
    const std::string file = "email,scope,list_id,reason,created_at\n"
                             "ann@example.com,list,9,gone,2026-01-01 00:00:00\n"
                             "bob@example.com,list,2,kept,2026-01-01 00:00:00\n"
                             "cy@example.com,list,9,gone too,2026-01-01 00:00:00\n"
                             "dee@example.com,global,,all,2026-01-01 00:00:00\n";
    const json imported = run_json("import_suppressions", {{"input", {{"filename", "other.csv"}, {"content", file}}}});
    // Counts the two rows that were widened. The last row was global in the file already and is
    // not included.
    EXPECT_EQ(imported["savedAsGlobal"], 2);
    ASSERT_EQ(imported["suppressions"].size(), 4u);
    // The answer reports the scope as stored, not as the file gave it.
    EXPECT_EQ(imported["suppressions"][0]["scope"], "global");
    EXPECT_TRUE(imported["suppressions"][0]["listId"].is_null());
    auto db = storage::open_database(state_->database_path);
    auto rows = db.prepare("SELECT email || '|' || scope || '|' || COALESCE(list_id, '-') FROM suppressions "
                           "ORDER BY email");
    std::string stored;
    while (rows.step())
        stored += rows.column<std::string>(0) + ";";
    EXPECT_EQ(stored,
              "ann@example.com|global|-;bob@example.com|list|2;cy@example.com|global|-;dee@example.com|global|-;");

    // A plain text file has no scope column, so its addresses take the list given in the input.
    // List 7 is missing, which widens the row in the same way.
    const json chosen = run_json("import_suppressions",
                                 {{"input", {{"filename", "a.txt"}, {"content", "eve@example.com\n"}, {"listId", 7}}}});
    EXPECT_EQ(chosen["savedAsGlobal"], 1) << "a list chosen on the page and gone since counts too";
}

TEST_F(ContactFiles, SuppressionImportsReadCsvOrPlainTextByTheFileName) {
    struct Case {
        const char* filename;
        const char* content;
        const char* outcome; // the added addresses with their reasons, or the failure sentence
    };
    // In CSV a header row is optional and is skipped wherever it appears, even as a lone "EMAIL"
    // further down. Other extensions are read as one address per line, so the comma in the .tsv
    // row and the word "email" in the .txt file are refused as addresses. Text lines are trimmed
    // and put in lower case, and blank ones are ignored.
    const Case cases[] = {
        {"a.csv", "Email,Reason\r\nann@example.com, left \nEMAIL\nbob@example.com\n",
         "ann@example.com:left "
         "bob@example.com:Imported "
         "suppression"},
        {"a.csv", "ann@example.com,x\n", "ann@example.com:x"},
        {"a.txt", "  Ann@Example.com \r\n\r\nbob@example.com",
         "ann@example.com:Imported suppression "
         "bob@example.com:Imported suppression"},
        {"a.tsv", "ann@example.com,note\n", "Enter a valid email address to suppress."},
        {"a.txt", "email\n", "Enter a valid email address to suppress."},
        {"a.txt", "\n \n", "The selected file contains no suppression email addresses."},
        {"a.csv", "email,reason\n", "The selected file contains no suppression email addresses."},
        {"a.csv", "\"ann@example.com\"x,y\n", "Unable to read suppression CSV: "},
    };
    for (const Case& c : cases) {
        // The cases reuse the same addresses, so each one starts from an empty table.
        sql("DELETE FROM suppressions");
        const json input = {{"input", {{"filename", c.filename}, {"content", c.content}}}};
        std::string outcome;
        try {
            const json imported = run_json("import_suppressions", input);
            for (const auto& s : imported["suppressions"])
                outcome +=
                    (outcome.empty() ? "" : " ") + s["email"].get<std::string>() + ":" + s["reason"].get<std::string>();
        } catch (const commands::UserError& e) {
            // A failure replaces the list of addresses, which lets one expected text serve both
            // kinds of case.
            outcome = e.sentence();
        }
        // Compares only the beginning, because the CSV reader's own detail follows "Unable to read
        // suppression CSV: ".
        EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.filename << " " << c.content << " -> " << outcome;
    }
}

TEST_F(ContactFiles, TheContactExportWritesEveryLiveContactWithItsCustomValues) {
    // Only "sizes" is defined as a field. The other custom keys below exist just in the contacts'
    // stored values and must still get columns.
    run("save_contact_custom_field",
        {{"input", {{"label", "Sizes"}, {"key", "sizes"}, {"fieldType", "multi_select"}, {"options", {"S", "M"}}}}});
    // Contacts 1 and 2 differ by one second, which fixes their order in the export. Contact 3 is
    // deleted and 4 is archived, so neither may appear.
    sql(R"sql(
        INSERT INTO contacts (id, email, first_name, consent_source, status, custom_fields, created_at) VALUES
            (1, 'ann@example.com', 'Ann, Jr', 'form', 'subscribed', '{"sizes":["S","M"],"age":42,"vip":true}',
             '2026-01-01 00:00:01'),
            (2, 'bob@example.com', 'Bob', 'form', 'unsubscribed', '{"note":"tab\there","gone":null}',
             '2026-01-01 00:00:02'),
            (3, 'cy@example.com', 'Cy', 'form', 'deleted', '{}', '2026-01-01 00:00:03');
        INSERT INTO contacts (id, email, consent_source, archived_at) VALUES (4, 'old@example.com', 'form', '2026-01-02');
        INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1);
    )sql");
    const std::string csv = read_file(run_json("export_contacts", {{"outputPath", out("all")}}));
    const std::string header = first_line(csv);
    EXPECT_TRUE(header.starts_with("__custom_fields_schema,first_name,last_name,display_name,email,"));
    // The custom columns are in alphabetical order. "gone" gets one even though its only value is
    // null.
    EXPECT_TRUE(header.ends_with(",consent_source,consent_at,status,custom.age,custom.gone,custom.note,custom.sizes,"
                                 "custom.vip"))
        << header;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << "header, Bob, Ann; deleted and archived left out";
    // Bob's five custom cells are empty, empty (null), the note, empty and empty. The note holds a
    // real tab, which needs no quotes in CSV.
    EXPECT_NE(csv.find(",unsubscribed,,,tab\there,,\n"), std::string::npos) << csv;
    // Several choices share one cell, joined by a bar, and a true value is written as the word.
    EXPECT_NE(csv.find(",subscribed,42,,,S|M,true\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"Ann, Jr\""), std::string::npos);
    EXPECT_LT(csv.find("bob@example.com"), csv.find("ann@example.com")) << "newest first";

    // The format is accepted in capitals. The file is read from the answered path, since the
    // requested name ends in .csv while the format is text.
    const std::string txt =
        read_file(run_json("export_contacts", {{"listId", 1}, {"format", "TXT"}, {"outputPath", out("a.csv")}}));
    // Two newlines are the header and contact 1.
    EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 2) << "the list's one member";
    EXPECT_NE(txt.find("\tAnn, Jr\t"), std::string::npos) << "a comma needs no quotes in a tab file";

    // The format is matched without regard to case but is not trimmed, so a leading space is
    // enough to refuse it.
    EXPECT_EQ(failure_of("export_contacts", {{"format", " csv"}}), "Contact exports support CSV or TXT format.");
}

TEST_F(ContactFiles, TheTemplateHasTwentyColumnsAndTheActiveFields) {
    const std::string bare =
        read_file(run_json("export_contact_template", {{"format", "csv"}, {"outputPath", out("t")}}));
    EXPECT_EQ(first_line(bare), "__custom_fields_schema,first_name,last_name,display_name,email,phone,address,"
                                "postcode,country,country_code,company,job_title,birthday,language,language_code,"
                                "currency,tax_number,lead_source,consent,notes");
    // With no custom fields defined, the schema cell of the sample row is an empty array.
    EXPECT_TRUE(bare.substr(bare.find('\n') + 1).starts_with("[],Alex,Tan,Alex Tan,"));

    run("save_contact_custom_field", {{"input", {{"label", "Tier"}, {"key", "tier"}, {"fieldType", "text"}}}});
    // This field is archived straight after it is saved, so it must not become a column.
    const json gone =
        run_json("save_contact_custom_field", {{"input", {{"label", "Gone"}, {"key", "gone"}, {"fieldType", "text"}}}});
    run("set_contact_custom_field_archived", {{"fieldId", gone["id"]}, {"archived", true}});
    const std::string with_field =
        read_file(run_json("export_contact_template", {{"format", "Txt"}, {"outputPath", out("t2")}}));
    // Tier follows directly after notes and ends the line, which leaves no place for the archived
    // field.
    EXPECT_TRUE(first_line(with_field).ends_with("\tnotes\tcustom.tier"));
    // The sample row has a cell for the custom column but leaves it empty, hence the tab just
    // before the newline.
    EXPECT_TRUE(with_field.ends_with("\tExample contact\t\n"));
    EXPECT_EQ(failure_of("export_contact_template", {{"format", "xlsx"}}),
              "Contact templates support CSV or TXT format.");
}

TEST_F(ContactFiles, GeneratedAddressesExportAsLinesOrCsv) {
    // One detail contains a comma and the other is empty, so the CSV shows both the quoted and the
    // blank form.
    const json emails = {{{"email", "a@test.example"}, {"verificationStatus", "risky"}, {"verificationDetail", "x, y"}},
                         {{"email", "b@test.example"}, {"verificationStatus", "risky"}, {"verificationDetail", ""}}};
    // The text form keeps the addresses only and has no newline after the last one. The CSV below
    // has a header and ends each row with a newline.
    EXPECT_EQ(read_file(run_json("export_generated_emails",
                                 {{"input", {{"emails", emails}, {"format", "txt"}, {"outputPath", out("g")}}}})),
              "a@test.example\nb@test.example");
    EXPECT_EQ(read_file(run_json("export_generated_emails",
                                 {{"input", {{"emails", emails}, {"format", "csv"}, {"outputPath", out("g")}}}})),
              "email,verification_status,verification_detail\na@test.example,risky,\"x, y\"\nb@test.example,risky,\n");
    // Both the address list and the format are wrong here, and the empty list is reported first.
    EXPECT_EQ(failure_of("export_generated_emails", {{"input", {{"emails", json::array()}, {"format", "xlsx"}}}}),
              "Generate at least one email address before exporting.");
    // This command wants the format in lower case, unlike the contact export, which accepts "TXT".
    EXPECT_EQ(failure_of("export_generated_emails", {{"input", {{"emails", emails}, {"format", "TXT"}}}}),
              "Choose TXT or CSV export format.");
}

} // namespace
} // namespace quill::contacts
