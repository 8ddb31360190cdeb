// Analysing and importing contact files against a database: the issues a preview lists, the duplicate and
// unknown-field policies, how an update merges, verification, and what stays when a row fails.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "contact_counts.h"
#include "contacts/commands.h"
#include "contacts/contact_import_commit.h"
#include "database_command_test.h"
#include "schema_listing.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// Contact 1 live, 2 archived and unsubscribed, 3 deleted; a number field, a multi-select and an archived text
// field; contact 1 has one pending delivery.
constexpr const char* kFixture = R"SQL(
INSERT INTO email_lists (id, name) VALUES (1, 'A'), (2, 'B');
INSERT INTO contact_custom_fields (id, label, field_key, field_type, options_json, archived_at) VALUES
    (1, 'Age', 'age', 'number', '[]', NULL), (2, 'Tags', 'tags', 'multi_select', '["a","b"]', NULL),
    (3, 'Old', 'old', 'text', '[]', '2024-01-01 00:00:00');
INSERT INTO contacts (id, email, first_name, last_name, display_name, phone, consent, custom_fields,
                      consent_source, status, archived_at) VALUES
    (1, 'ann@x.com', 'Ann', 'Lee', 'Ann Lee', '+60123456789', 'opt_in', '{"age":30,"old":"keep","tags":["a"]}',
     'Fair', 'subscribed', NULL),
    (2, 'bob@x.com', 'Bob', 'Tan', 'Bob Tan', '', 'unknown', '{}', 'Fair', 'unsubscribed', '2024-01-01 00:00:00'),
    (3, 'cy@x.com', 'Cy', 'Ng', 'Cy Ng', '', 'unknown', '{}', 'Fair', 'deleted', NULL);
INSERT INTO list_contacts (list_id, contact_id) VALUES (2, 1);
INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'C', 'S', 1);
INSERT INTO deliveries (campaign_id, contact_id, status, next_attempt_at) VALUES (1, 1, 'pending', '2030-01-01');
UPDATE settings SET verify_before_import = 0;
)SQL";

// Puts all six tallies into one line, so a mismatch shows every number at once. The result's
// messages are left out and need their own check.
std::string counts(const records::ImportResult& r) {
    return "imported " + std::to_string(r.imported.value) + ", updated " + std::to_string(r.updated.value) +
           ", duplicates " + std::to_string(r.duplicates.value) + ", invalid " + std::to_string(r.invalid.value) +
           ", skipped " + std::to_string(r.skipped.value) + ", risky " + std::to_string(r.risky.value);
}

// Previews run through the command table as JSON, while imports call import_contacts directly so
// that verifier_ can be passed in. GoogleTest sets the fixture up anew for each test, and the
// stored contacts take ids 1 to 3, so the condition "id > 3" in the queries selects what an import
// added.
class ContactImport : public testing::DatabaseCommandTest {
  protected:
    // The base class sets up first, because table_ and the database that the next two calls use
    // come from it. The fixture's last statement switches verification off, so a test that wants
    // it must switch it on.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        sql(kFixture);
    }
    // Builds a complete, valid request that a test bends through `changes`, so each case names
    // only the setting it is about.
    static json input(const std::string& content, const json& changes = json::object()) {
        // The blanks around the consent source are deliberate: the stored value is later expected
        // as "Fair", which shows that it is trimmed.
        json in = {{"listId", 1},
                   {"filename", "people.csv"},
                   {"content", content},
                   {"consentSource", " Fair "},
                   {"duplicateAction", "update"},
                   {"unknownFieldAction", "create"},
                   {"fieldMappings", json::object()},
                   {"continueOnErrors", true}};
        // Each key replaces the whole default value and nothing is merged inside it, so a given
        // fieldMappings object stands alone. A key that is not among the defaults is simply added.
        for (const auto& [key, value] : changes.items())
            in[key] = value;
        return in;
    }
    json preview(const std::string& content, const json& changes = json::object()) {
        return run_json("preview_contact_import", {{"input", input(content, changes)}});
    }
    // Reads the same JSON as the preview does, through the record's own spec, so both paths start
    // from equal input.
    records::ImportResult import(const std::string& content, const json& changes = json::object()) {
        return import_contacts(*state_, records::ImportContactsInput::record_spec().read(input(content, changes)),
                               verifier_);
    }
    // Only a UserError becomes a sentence. Any other exception leaves the helper and fails the
    // test. An import that succeeds returns a text that equals no expected sentence, so it cannot
    // pass as a failure.
    std::string import_failure(const std::string& content, const json& changes = json::object()) {
        try {
            import(content, changes);
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        return "<no failure>";
    }
    // Reads the first column of the first row over a connection of its own, so it sees what has
    // been committed. The query must yield a row, since the result of step() is not looked at. SQL
    // NULL comes back as "<null>", which is also what an aggregate such as group_concat gives over
    // no rows.
    std::string text_of(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        statement.step();
        return statement.is_null(0) ? "<null>" : statement.column<std::string>(0);
    }
    // One line per matching contact, in id order.
    std::string contacts(const std::string& columns, const std::string& where = "1") {
        // `columns` must be a single expression, so callers join several columns with ||. A
        // contact for which that expression is NULL drops out of the line, because group_concat
        // passes over NULLs; that is why callers wrap nullable columns in ifnull. An aggregate
        // such as count(*) works too and gives a single line.
        return text_of("SELECT group_concat(line, ' | ') FROM (SELECT " + columns + " AS line FROM contacts WHERE " +
                       where + " ORDER BY id)");
    }

    // The answer depends on the ending of the address alone, so a test picks the outcome by
    // picking the domain. The detail repeats the status, which lets a test see that the verifier's
    // own text was stored.
    AddressVerifier verifier_ = [](std::string_view address) {
        const std::string status = address.ends_with("@nomx.test")   ? "invalid"
                                   : address.ends_with("@slow.test") ? "risky"
                                                                     : "valid";
        return records::EmailCheckResult{std::string(address), status, "checked " + status, true, std::nullopt};
    };
};

// The heading is record 1, so the six data rows are numbered 2 to 7. Row 3 has neither address,
// name nor phone and is kept only for its age of 41.
TEST_F(ContactImport, PreviewListsEachRowsIssuesInOrder) {
    const auto got = preview("email,phone,country,country_code,language,language_code,currency,birthday,consent,"
                             "age,old,tier\n"
                             "ANN@x.com,12,Malaysia,,English,en,MYR,2999-01-01,maybe,abc,,x\n"
                             ",,,,,,,,,41,,\n"
                             "not-an-address,+60123456789,,MY,,,ringgit,,,,,\n"
                             "new@x.com,,,,,,,,Opt-out,,,\n"
                             "cy@x.com,+60 12-345 6789,,,,,,,,,,\n"
                             "bob@x.com,,,,,,,,,,,\n");
    // Flattens the issues in the order given, so the comparison also fixes that order: by row, and
    // within a row the standard fields, then custom ones, then the duplicate warning.
    std::string issues;
    for (const auto& issue : got["issues"])
        issues += issue["row"].dump() + " " + issue["field"].get<std::string>() + " " +
                  issue["severity"].get<std::string>() + ": " + issue["message"].get<std::string>() + "\n";
    EXPECT_EQ(issues, "2 phone error: Phone numbers must include a country code and start with +.\n"
                      "2 country error: Country must include its full name and two-letter code.\n"
                      "2 birthday error: Birthday cannot be in the future.\n"
                      "2 consent error: Consent must be Unknown, Opt-in, or Opt-out.\n"
                      "2 custom.age error: Age must be a valid number.\n"
                      "2 duplicate warning: Email or phone matches an existing contact.\n"
                      "3 email error: Email is required for Quillstone. This contact will be imported as incomplete "
                      "if you continue.\n"
                      "4 email error: Email format is invalid. This contact will be imported as incomplete if you "
                      "continue.\n"
                      "4 country error: Country must include its full name and two-letter code.\n"
                      "4 currency error: Currency must be a three-letter code such as SGD or USD.\n"
                      "4 duplicate warning: Email or phone matches an existing contact.\n"
                      "6 duplicate warning: Email or phone matches an existing contact.\n"
                      "7 duplicate warning: Email or phone matches an existing contact.\n");
    EXPECT_EQ(got["totalRows"], 6);
    // Rows 5, 6 and 7 have no error. A warning does not make a row unready, so rows 6 and 7 count
    // here and among the duplicates, which are rows 2, 4, 6 and 7.
    EXPECT_EQ(got["readyRows"], 3);
    EXPECT_EQ(got["duplicateRows"], 4);
    // The archived definition is known; a key nobody defines is unknown and unjudged.
    EXPECT_EQ(got["unknownFields"], json({"tier"}));
}

TEST_F(ContactImport, PreviewOfAnEmptyFileAndItsFirstChecks) {
    EXPECT_EQ(run("preview_contact_import", {{"input", input("email\n")}}),
              R"({"totalRows":0,"readyRows":0,"duplicateRows":0,"issues":[],"unknownFields":[]})");
    // The content is a lone opening quote, which could not be read as a heading. Getting the
    // consent sentence instead shows that this check comes before the file is read, and that a
    // source of only blanks and tabs counts as missing.
    EXPECT_EQ(failure_of("preview_contact_import", {{"input", input("\"", {{"consentSource", " \t"}})}}),
              "Record the consent source before importing contacts.");
    EXPECT_EQ(failure_of("preview_contact_import", {{"input", input("name\nx")}}),
              "The contact CSV must include an email column.");
}

// The definition of `level` stands in row 3, yet it judges the "high" in row 2, so definitions
// must be gathered before any row is checked. The key still counts as unknown, because the
// database has no such field.
TEST_F(ContactImport, FileSchemaJudgesKeysTheDatabaseLacks) {
    // The JSON is one quoted CSV cell, so each quote inside it is doubled.
    const std::string schema = R"("[{""id"":9,""label"":""Level"",""key"":""level"",""fieldType"":""number"",)"
                               R"(""options"":[],""archived"":false,""createdAt"":"""",""updatedAt"":""""}]")";
    const auto got = preview("email,level,__custom_fields_schema\na@x.com,high,\nb@x.com,2," + schema + "\n");
    ASSERT_EQ(got["issues"].size(), 1u);
    EXPECT_EQ(got["issues"][0]["row"], 2);
    EXPECT_EQ(got["issues"][0]["field"], "custom.level");
    EXPECT_EQ(got["unknownFields"], json({"level"}));
}

// Each case spoils one thing in an otherwise valid request. "Skip" with a capital is refused, so
// the actions are compared exactly, case included.
TEST_F(ContactImport, ChecksBeforeWritingAnything) {
    const struct {
        std::string content;
        json changes;
        std::string sentence;
    } cases[] = {
        {"email\nbad",
         {{"continueOnErrors", false}},
         "Review the import errors and choose Continue import to keep incomplete rows."},
        {"email\nnew@x.com", {{"duplicateAction", ""}}, "Choose how duplicate contacts should be handled."},
        {"email\nnew@x.com", {{"duplicateAction", "Skip"}}, "Choose how duplicate contacts should be handled."},
        {"email\nnew@x.com", {{"unknownFieldAction", "ignore"}}, "Choose how unknown custom fields should be handled."},
        {"email\nnew@x.com", {{"consentSource", ""}}, "Record the consent source before importing contacts."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(import_failure(c.content, c.changes), c.sentence) << c.changes.dump();
    // Still the fixture's three contacts: none of the refused imports left a row behind, although
    // four of the files held a good new address.
    EXPECT_EQ(contacts("count(*)"), "3");
    // An error-free file needs no agreement.
    EXPECT_EQ(counts(import("email\nnew@x.com", {{"continueOnErrors", false}})),
              "imported 1, updated 0, duplicates 0, invalid 0, skipped 0, risky 0");
}

TEST_F(ContactImport, DuplicatePoliciesWithinAFileAndAgainstStoredContacts) {
    const std::string file = "email,first_name\nnew@x.com,One\nNEW@x.com,Two\nbob@x.com,Bobby\ncy@x.com,Cyrus\n";
    // `stored` lists first names in id order. Under "update", the first row is added as One and
    // the second then renames that same contact to Two, which gives two imported and two updated.
    const struct {
        const char* action;
        std::string counts;
        std::string stored;
    } cases[] = {
        {"skip", "imported 2, updated 0, duplicates 2, invalid 0, skipped 2, risky 0", "Ann | Bob | Cy | One | Cyrus"},
        {"update", "imported 2, updated 2, duplicates 2, invalid 0, skipped 0, risky 0",
         "Ann | Bobby | Cy | Two | Cyrus"},
        {"duplicate", "imported 4, updated 0, duplicates 2, invalid 0, skipped 0, risky 0",
         "Ann | Bob | Cy | One | Two | Bobby | Cyrus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Brings the stored contacts back to their start for the next policy. The "update" case
        // renames Bob and puts him in list 1, and without this the "duplicate" case after it would
        // find both still there.
        sql("DELETE FROM list_contacts WHERE list_id = 1; DELETE FROM contacts WHERE id > 3;"
            "UPDATE contacts SET first_name = 'Bob' WHERE id = 2;");
        EXPECT_EQ(counts(import(file, {{"duplicateAction", c.action}})), c.counts);
        EXPECT_EQ(contacts("first_name"), c.stored);
        // A matched contact keeps its status and archive mark; it joins the list only when updated.
        EXPECT_EQ(contacts("status || ' ' || ifnull(archived_at, '-')", "id = 2"), "unsubscribed 2024-01-01 00:00:00");
        // With no membership group_concat gives NULL, which ifnull turns into the empty text
        // expected for the policies that leave Bob alone.
        EXPECT_EQ(text_of("SELECT ifnull(group_concat(contact_id), '') FROM list_contacts WHERE list_id = 1 AND "
                          "contact_id = 2"),
                  std::string(c.action) == "update" ? "2" : "");
    }
}

TEST_F(ContactImport, AnUpdateKeepsWhatTheFileLeavesBlank) {
    const auto result = import("email,first_name,last_name,phone,consent,age,tags,old\n"
                               "ann@x.com,,Lim,+60 11-111 1111,,,,\n");
    EXPECT_EQ(counts(result), "imported 0, updated 1, duplicates 1, invalid 0, skipped 0, risky 0");
    // A blank name or consent keeps the stored value, but a blank cell of a live custom field
    // empties it: age becomes null and tags an empty list, while the archived field keeps "keep".
    // The display name is made from the names in the file alone, so it becomes "Lim" although the
    // first name stays "Ann".
    EXPECT_EQ(contacts("first_name || ' ' || last_name || ' ' || display_name || ' ' || phone || ' ' || consent || ' ' "
                       "|| custom_fields || ' ' || verification_status",
                       "id = 1"),
              R"(Ann Lim Lim +60111111111 opt_in {"age":null,"old":"keep","tags":[]} unknown)");
    // Matched by phone with another address: the address moves; an opt-out stops the queued mail.
    import("email,phone,consent\nann.new@x.com,+60111111111,Opt-out\n");
    EXPECT_EQ(contacts("email || ' ' || consent", "id = 1"), "ann.new@x.com opt_out");
    EXPECT_EQ(text_of("SELECT status FROM deliveries WHERE contact_id = 1"), "suppressed");
    EXPECT_EQ(contacts("count(*)"), "3");
    // A display name the user wrote survives names from the file, and stays marked as written.
    sql("UPDATE contacts SET display_name = 'Dr Bob', display_name_custom = 1 WHERE id = 2");
    import("email,first_name,last_name\nbob@x.com,Robert,Tan\n");
    import("email,first_name,last_name\nbob@x.com,Rob,Tan\n");
    // Two imports are needed: had the first one cleared the mark, the name could still look right,
    // and only the second would overwrite it.
    EXPECT_EQ(contacts("first_name || ' ' || display_name || ' ' || display_name_custom", "id = 2"), "Rob Dr Bob 1");
}

TEST_F(ContactImport, AnUpdateNeverGivesALiveContactAnotherOnesAddress) {
    // Matched by phone to Ann, but the address is Bob's: that row alone is refused.
    const auto result = import("email,phone,first_name\nbob@x.com,+60123456789,Robert\nnew@x.com,,New\n");
    // The refused row counts as a duplicate and as skipped even though the policy is "update", and
    // the row after it is still imported.
    EXPECT_EQ(counts(result), "imported 1, updated 0, duplicates 1, invalid 0, skipped 1, risky 0");
    EXPECT_EQ(result.messages, std::vector<std::string>{"Row 2: Another contact already uses the email address "
                                                        "bob@x.com, so this row was skipped."});
    // The refusal covers the whole row: the first name Robert reaches neither the contact matched
    // by phone nor the one who owns the address.
    EXPECT_EQ(contacts("email || ' ' || first_name", "id <= 2"), "ann@x.com Ann | bob@x.com Bob");
    // A deleted contact's address is free.
    import("email,phone\ncy@x.com,+60123456789\n");
    EXPECT_EQ(contacts("email", "id = 1"), "cy@x.com");
}

// Row 2 holds usable values in untidy form, row 3 mostly unusable ones, row 4 only a phone number,
// and row 5 a malformed address.
TEST_F(ContactImport, NewContactsTakeCleanedValues) {
    const auto result =
        import("email,first_name,last_name,display_name,phone,country,country_code,language,language_code,currency,"
               "birthday,consent,age,tags\n"
               "dee@x.com, Dee , Wong ,,+65 9123 4567,Singapore,sg,English,EN,sgd,1990-05-01,Opt-in,41,a|b\n"
               "eve@x.com,Eve,,Dr Eve,123,Singapore,,English,,dollars,1990-02-30,never,old,c\n"
               ",,,,+65 8000 0000,,,,,,,,,\n"
               "bad@,,,,,,,,,,,,,\n");
    // Only the rows without a usable address, 4 and 5, count as invalid. Row 3 loses several
    // values, but its address is good, so it does not.
    EXPECT_EQ(counts(result), "imported 4, updated 0, duplicates 0, invalid 2, skipped 0, risky 0");
    // Only the custom values that were cleared are reported. The phone, country, currency,
    // birthday and consent that row 3 also loses bring no message.
    EXPECT_EQ(result.messages,
              (std::vector<std::string>{
                  "Row 3: Age must be a valid number. The invalid custom value was left empty.",
                  "Row 3: Tags contains an unsupported choice. The invalid custom value was left empty.",
              }));
    // The slashes keep empty fields visible. A country or language without its code is dropped, as
    // is 1990-02-30, which is no date, and "never" becomes unknown. An invalid custom value leaves
    // no key at all, hence Eve's {}, whereas a blank cell is stored as null or an empty list.
    EXPECT_EQ(
        contacts("display_name || '/' || display_name_custom || '/' || phone || '/' || country || country_code || "
                 "'/' || language || language_code || '/' || currency || '/' || birthday || '/' || consent || "
                 "'/' || custom_fields || '/' || consent_source || '/' || status",
                 "id > 3"),
        R"(Dee Wong/0/+6591234567/SingaporeSG/Englishen/SGD/1990-05-01/opt_in/{"age":41.0,"tags":["a","b"]}/Fair/subscribed | )"
        R"(Dr Eve/1//////unknown/{}/Fair/subscribed | /0/+6580000000/////unknown/{"age":null,"tags":[]}/Fair/subscribed | )"
        R"(/0//////unknown/{"age":null,"tags":[]}/Fair/subscribed)");
    // Ids 6 and 7 are the row without an address and the one with "bad@". They are marked
    // incomplete even though verification is off.
    EXPECT_EQ(contacts("verification_status || ': ' || verification_detail", "id > 5"),
              "incomplete: Email is required before this contact can receive a campaign. | "
              "incomplete: The imported email format is invalid.");
    // All four join the list, the two incomplete contacts included.
    EXPECT_EQ(text_of("SELECT count(*) || '' FROM list_contacts WHERE list_id = 1"), "4");
}

// A bad verdict does not keep a contact out: all three are imported, and the verdicts only add to
// the invalid and risky tallies.
TEST_F(ContactImport, VerificationWhenSwitchedOn) {
    sql("UPDATE settings SET verify_before_import = 1");
    const auto result = import("email\nok@fine.test\nno@nomx.test\nmaybe@slow.test\n");
    EXPECT_EQ(counts(result), "imported 3, updated 0, duplicates 0, invalid 1, skipped 0, risky 1");
    EXPECT_EQ(contacts("verification_status || ' ' || verification_detail", "id > 3"),
              "valid checked valid | invalid checked invalid | risky checked risky");
    sql("UPDATE settings SET verify_before_import = 0");
    import("email\noff@fine.test\n");
    // The verifier would have called this address valid, so the "unknown" shows that it had no
    // say.
    EXPECT_EQ(contacts("verification_status || ': ' || verification_detail", "email = 'off@fine.test'"),
              "unknown: Verification was disabled during import.");
}

TEST_F(ContactImport, UnknownColumnsUnderEachPolicy) {
    // Describes two of the three unknown columns. "colour" is not a usable field type, so no field
    // is created for `odd`, yet under "create" its value is still stored with the contact.
    // loyalty_tier has no definition and becomes a text field labelled with its key, the
    // underscore turned into a blank.
    const std::string schema =
        R"("[{""id"":9,""label"":""Plan Level"",""key"":""plan"",""fieldType"":""single_select"",)"
        R"(""options"":[""Pro""],""archived"":false,""createdAt"":"""",""updatedAt"":""""},)"
        R"({""id"":8,""label"":""Odd"",""key"":""odd"",""fieldType"":""colour"",)"
        R"(""options"":[],""archived"":false,""createdAt"":"""",""updatedAt"":""""}]")";
    const std::string file = "email,loyalty_tier,plan,odd,age,__custom_fields_schema\n"
                             "new@x.com,Gold,Pro,red,7," +
                             schema + "\n";
    // In the last case "Pro" is mapped onto age and displaces the 7. It is not a number, so it is
    // cleared, and as the other unknown columns have no mapping, nothing is left: {}.
    const struct {
        const char* action;
        json mappings;
        std::string fields;
        std::string values;
    } cases[] = {
        {"create", json::object(),
         "age/number tags/multi_select old/text loyalty_tier/text:loyalty tier plan/single_select:Plan Level",
         R"({"age":7.0,"loyalty_tier":"Gold","odd":"red","plan":"Pro"})"},
        {"reject", json::object(), "age/number tags/multi_select old/text", R"({"age":7.0})"},
        // Mapped onto a known field, the value replaces the file's own; a mapping to nothing or to no field drops.
        {"map",
         {{"loyalty_tier", "old"}, {"plan", ""}, {"odd", "nope"}},
         "age/number tags/multi_select old/text",
         R"({"age":7.0,"old":"Gold"})"},
        {"map", {{"plan", "age"}}, "age/number tags/multi_select old/text", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.mappings.dump());
        // Fields made by the "create" case must go as well, or their keys would be known in the
        // cases that follow.
        sql("DELETE FROM list_contacts; DELETE FROM contacts WHERE id > 3; DELETE FROM contact_custom_fields WHERE id "
            "> 3");
        const auto result = import(file, {{"unknownFieldAction", c.action}, {"fieldMappings", c.mappings}});
        // Labels are shown only for fields with an id above 3, the ones an import created.
        EXPECT_EQ(text_of("SELECT group_concat(field_key || '/' || field_type || iif(id > 3, ':' || label, ''), ' ') "
                          "FROM (SELECT * FROM contact_custom_fields ORDER BY id)"),
                  c.fields);
        EXPECT_EQ(contacts("custom_fields", "id > 3"), c.values);
    }
}

TEST_F(ContactImport, ARowFailingAloneKeepsTheRowsBeforeIt) {
    // The trigger lets every insert through except the fifth row's, and its text must come back
    // inside the error sentence.
    sql("CREATE TRIGGER refuse_fifth BEFORE INSERT ON contacts WHEN NEW.email = 'e@x.com' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    // The four saved rows are a, b, the update of Ann, and d. Row f is not reached, because the
    // failure ends the import.
    EXPECT_EQ(import_failure("email\na@x.com\nb@x.com\nann@x.com\nd@x.com\ne@x.com\nf@x.com\n"),
              "Unable to add a contact: disk says no. Rows saved before the failure: 4.");
    EXPECT_EQ(contacts("email", "id > 3"), "a@x.com | b@x.com | d@x.com");
    // a, b and d as new contacts, plus Ann, who was only in list 2 before her update.
    EXPECT_EQ(text_of("SELECT count(*) || '' FROM list_contacts WHERE list_id = 1"), "4");
    // A list that does not exist fails the first row that joins it.
    EXPECT_EQ(import_failure("email\nz@x.com\n", {{"listId", 99}}),
              "Unable to add a contact to the list: FOREIGN KEY constraint failed. Rows saved before the failure: 0.");
    // The contact is written before it joins the list, so its absence shows that a row is undone
    // as a whole when its second step fails.
    EXPECT_EQ(contacts("count(*)", "email = 'z@x.com'"), "0");
}

// The first line has no tab, so the file is read as bare addresses. There is no consent column
// either, so the new contact's consent is unknown.
TEST_F(ContactImport, ThePlainListImportsAddresses) {
    const auto result = import("ann@x.com\n\nnew@x.com\n", {{"filename", "list.txt"}, {"duplicateAction", "skip"}});
    EXPECT_EQ(counts(result), "imported 1, updated 0, duplicates 1, invalid 0, skipped 1, risky 0");
    EXPECT_EQ(contacts("email || ' ' || consent", "id > 3"), "new@x.com unknown");
}

// The kept counts equal the counted ones after every import of a random history: rows new, repeated within the
// file and matching stored contacts (live, unsubscribed, archived, deleted) under each duplicate policy, into
// either list, with opt-outs, bad addresses and a failing row among them, between changes made elsewhere.
TEST_F(ContactImport, KeepsTheCountsInStepThroughRandomImports) {
    // The fixed seed gives the same history on every run with the same standard library, so a
    // failing step can be reproduced.
    std::mt19937 random(11);
    // The list must not be empty, since size() - 1 would wrap around. Repeating a value makes it
    // likelier: the two blank phones below leave about half the rows without one.
    const auto pick = [&](const std::vector<std::string>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    };
    const std::vector<std::string> emails = {"ann@x.com",  "bob@x.com", "cy@x.com",  "",          "bad@",
                                             "fail@x.com", "n1@y.test", "n2@y.test", "n3@y.test", "N1@y.test"};
    // Only inserts are refused. A row with this address that matches a stored contact by phone can
    // still go through as an update.
    sql("CREATE TRIGGER refuse_fail BEFORE INSERT ON contacts WHEN NEW.email = 'fail@x.com' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    auto db = storage::open_database(state_->database_path);
    for (int step = 0; step < 60; ++step) {
        // Two imports, then one change from elsewhere: 40 imports and 20 changes over the 60
        // steps.
        if (step % 3 == 2) {
            // These are plain SQL writes that bypass the import code, so the kept counts must
            // follow them too.
            sql(pick({"UPDATE contacts SET status = 'unsubscribed' WHERE id = (SELECT max(id) FROM contacts)",
                      "UPDATE contacts SET archived_at = NULL", "UPDATE contacts SET status = 'deleted' WHERE id = 2",
                      "DELETE FROM list_contacts WHERE list_id = 2", "DELETE FROM contacts WHERE email LIKE 'n2%'"}));
        } else {
            std::string file = "email,phone,consent,first_name\n";
            for (int row = 0; row < 6; ++row)
                file += pick(emails) + "," + pick({"", "", "+60123456789", "+60111111111"}) + "," +
                        pick({"", "Opt-in", "Opt-out"}) + ",R" + std::to_string(row) + "\n";
            // Even steps import into list 1 and odd ones into list 2.
            try {
                import(file, {{"listId", step % 2 + 1}, { "duplicateAction", pick({"update", "skip", "duplicate"}) }});
            } catch (const commands::UserError&) {
                // The failing row ends the import; the rows before it stay.
            }
        }
        SCOPED_TRACE("step " + std::to_string(step));
        // Checked after every step, and also after an import that failed. The assertion stops at
        // the first difference, because later steps would only carry it along.
        ASSERT_EQ(quill::testing::query_text(db, quill::testing::kKeptContacts),
                  quill::testing::query_text(db, quill::testing::kCountedContacts));
        ASSERT_EQ(quill::testing::query_rows(db, quill::testing::kKeptLists),
                  quill::testing::query_rows(db, quill::testing::kCountedLists));
    }
}

} // namespace
} // namespace quill::contacts
