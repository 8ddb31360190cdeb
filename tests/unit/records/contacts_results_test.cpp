/*
 * Covers contact records in both directions. The golden test writes structs with to_json_text and
 * sets them against fixed texts. The other tests go from JSON to values, and they differ in how
 * failure shows: the two functions for stored text fall back to a null or an empty list, while
 * read_contact_custom_field throws an ArgumentError whose message is checked. The last test joins
 * both directions, as it reads a definition back from the text written for it.
 */
#include "records/contacts_results.h"

#include <gtest/gtest.h>

#include "commands/json_parse.h"
#include "golden.h"

namespace quill::records {
namespace {

using commands::Count;
using commands::to_json_text;
using testing::expect_goldens;

Contact full_contact() {
    Contact c;
    c.id = 12;
    c.email = "ana@example.com";
    c.first_name = "Ana";
    c.last_name = "Lim";
    c.display_name = "Dr Ana";
    c.display_name_custom = true;
    c.phone = "+60 12 345";
    // A real line break in the member; the expected text has a backslash and an n in its place, so
    // this covers escaping.
    c.address = "1 Jalan\nKL";
    c.postcode = "50000";
    c.country = "Malaysia";
    c.country_code = "MY";
    c.company = "Acme";
    c.job_title = "CTO";
    c.birthday = "1990-01-02";
    c.language = "Malay";
    c.language_code = "ms";
    c.currency = "MYR";
    c.tax_number = "T1";
    c.lead_source = "fair";
    c.consent = "opt_in";
    c.notes = "n";
    c.product = "p";
    c.purpose = "q";
    // Keys are given out of order at both levels. The expected text sorts them, a, b, c outside
    // and y, z inside, while the integer 1 and the floating point 2.0 keep their forms.
    c.custom_fields = commands::parse_json(R"({"b":1,"a":"x","c":{"z":2.0,"y":[true]}})");
    c.verification_status = "valid";
    c.verification_detail = "ok";
    c.consent_source = "form";
    c.consent_at = "2025-03-01 14:05:09";
    c.status = "subscribed";
    c.created_at = "2025-03-01 14:05:00";
    return c;
}

TEST(ContactsResults, GoldenTexts) {
    // Filled by position: total, ready and duplicate rows, then the issues, then the unknown
    // fields. The three counts differ, 3, 2 and 1, so a swap between them shows.
    ContactImportPreview preview{Count{3},
                                 Count{2},
                                 Count{1},
                                 {{Count{2}, "email", "error",
                                   "Email is required for Quillstone. This contact will be imported as incomplete if "
                                   "you continue."},
                                  {Count{4}, "duplicate", "warning", "Email or phone matches an existing contact."}},
                                 {"Shoe size"}};
    // A count is written as a bare number. In the full ImportResult, risky holds
    // 18446744073709551615, the largest unsigned 64-bit value, which would come out negative
    // through a signed type and rounded through a double. A suppression without a list has a null
    // listId, and an empty contact has an empty object for customFields, not null.
    expect_goldens({
        {"Contact empty", to_json_text(Contact{}),
         R"({"id":0,"email":"","firstName":"","lastName":"","displayName":"","displayNameCustom":false,"phone":"",)"
         R"("address":"","postcode":"","country":"","countryCode":"","company":"","jobTitle":"","birthday":"",)"
         R"("language":"","languageCode":"","currency":"","taxNumber":"","leadSource":"","consent":"","notes":"",)"
         R"("product":"","purpose":"","customFields":{},"verificationStatus":"","verificationDetail":"",)"
         R"("consentSource":"","consentAt":"","status":"","createdAt":""})"},
        {"Contact full, custom fields sorted at every depth", to_json_text(full_contact()),
         R"({"id":12,"email":"ana@example.com","firstName":"Ana","lastName":"Lim","displayName":"Dr Ana",)"
         R"("displayNameCustom":true,"phone":"+60 12 345","address":"1 Jalan\nKL","postcode":"50000",)"
         R"("country":"Malaysia","countryCode":"MY","company":"Acme","jobTitle":"CTO","birthday":"1990-01-02",)"
         R"("language":"Malay","languageCode":"ms","currency":"MYR","taxNumber":"T1","leadSource":"fair",)"
         R"("consent":"opt_in","notes":"n","product":"p","purpose":"q",)"
         R"("customFields":{"a":"x","b":1,"c":{"y":[true],"z":2.0}},"verificationStatus":"valid",)"
         R"("verificationDetail":"ok","consentSource":"form","consentAt":"2025-03-01 14:05:09",)"
         R"("status":"subscribed","createdAt":"2025-03-01 14:05:00"})"},
        {"EmailList empty", to_json_text(EmailList{}),
         R"({"id":0,"name":"","purpose":"","contactCount":0,"activeCount":0,"createdAt":""})"},
        {"EmailList full", to_json_text(EmailList{3, "VIP", "events", 10, 7, "2025-03-01T10:00:00Z"}),
         R"({"id":3,"name":"VIP","purpose":"events","contactCount":10,"activeCount":7,)"
         R"("createdAt":"2025-03-01T10:00:00Z"})"},
        {"ContactCustomField empty", to_json_text(ContactCustomField{}),
         R"({"id":0,"label":"","key":"","fieldType":"","options":[],"archived":false,"createdAt":"",)"
         R"("updatedAt":""})"},
        {"ContactCustomField full",
         to_json_text(ContactCustomField{2, "Size", "size", "single_select", {"S", "M"}, true, "c", "u"}),
         R"({"id":2,"label":"Size","key":"size","fieldType":"single_select","options":["S","M"],"archived":true,)"
         R"("createdAt":"c","updatedAt":"u"})"},
        {"Suppression empty (global)", to_json_text(Suppression{}),
         R"({"id":0,"email":"","scope":"","listId":null,"reason":"","createdAt":""})"},
        {"Suppression of a list", to_json_text(Suppression{9, "x@example.com", "list", 4, "asked", "t"}),
         R"({"id":9,"email":"x@example.com","scope":"list","listId":4,"reason":"asked","createdAt":"t"})"},
        {"ImportResult empty", to_json_text(ImportResult{}),
         R"({"imported":0,"updated":0,"duplicates":0,"invalid":0,"skipped":0,"risky":0,"messages":[]})"},
        {"ImportResult full",
         to_json_text(ImportResult{Count{5},
                                   Count{1},
                                   Count{2},
                                   Count{1},
                                   Count{1},
                                   Count{18446744073709551615u},
                                   {"Row 3: Email format is invalid."}}),
         R"({"imported":5,"updated":1,"duplicates":2,"invalid":1,"skipped":1,"risky":18446744073709551615,)"
         R"("messages":["Row 3: Email format is invalid."]})"},
        {"ContactImportIssue empty", to_json_text(ContactImportIssue{}),
         R"({"row":0,"field":"","severity":"","message":""})"},
        {"ContactImportPreview empty", to_json_text(ContactImportPreview{}),
         R"({"totalRows":0,"readyRows":0,"duplicateRows":0,"issues":[],"unknownFields":[]})"},
        {"ContactImportPreview full", to_json_text(preview),
         R"({"totalRows":3,"readyRows":2,"duplicateRows":1,"issues":[{"row":2,"field":"email","severity":"error",)"
         R"("message":"Email is required for Quillstone. This contact will be imported as incomplete if you )"
         R"(continue."},{"row":4,"field":"duplicate","severity":"warning","message":"Email or phone matches an )"
         R"(existing contact."}],"unknownFields":["Shoe size"]})"},
        {"EmailVerification empty", to_json_text(EmailVerification{}),
         R"({"email":"","verificationStatus":"","verificationDetail":""})"},
        {"EmailVerification full",
         to_json_text(EmailVerification{"r@example.com", "unverified", "Verification was not requested."}),
         R"({"email":"r@example.com","verificationStatus":"unverified",)"
         R"("verificationDetail":"Verification was not requested."})"},
    });
}

// The stored text has to be one whole JSON value. An array such as [1,2] is kept, so the value
// need not be an object, but text that starts well and then goes on, like {} trailing, becomes
// null as a whole. The fallback is a JSON null and not an exception, so it can be written out
// again.
TEST(ContactsResults, StoredCustomFieldsFallBackToNull) {
    struct Case {
        std::string stored;
        std::string written;
    };
    for (const auto& c : std::vector<Case>{{"{}", "{}"},
                                           {R"({"b":1,"a":"x"})", R"({"a":"x","b":1})"},
                                           {"[1,2]", "[1,2]"},
                                           {"{not json", "null"},
                                           {"", "null"},
                                           {"{} trailing", "null"}}) {
        EXPECT_EQ(commands::to_json_text(custom_fields_from_stored(c.stored)), c.written) << c.stored;
    }
}

TEST(ContactsResults, StoredOptionsFallBackToEmpty) {
    using List = std::vector<std::string>;
    // The parentheses around List keep the comma inside the braces from splitting the macro
    // argument.
    EXPECT_EQ(field_options_from_stored(R"(["S","M"])"), (List{"S", "M"}));
    // One wrong element empties the result: ["S",1] gives no options at all, not just S. A stored
    // [] gives the same empty list, so the result does not tell unreadable text from a field
    // without options.
    for (const auto* stored : {"[]", "", "not json", R"({"a":"b"})", R"(["S",1])", R"("S")"})
        EXPECT_EQ(field_options_from_stored(stored), List{}) << stored;
}

TEST(ContactsResults, CustomFieldDefinitionReadsBackItsWrittenForm) {
    const ContactCustomField field{2, "Size", "size", "multi_select", {"S", "M"}, false, "c", "u"};
    // The definition goes through text, so the reader is given just what the writer produces. An
    // unknown key is then added to show that it is skipped. Comparing the two texts afterwards
    // needs no equality operator on the struct.
    auto object = commands::parse_json(to_json_text(field));
    object["extra"] = "skipped";
    EXPECT_EQ(to_json_text(read_contact_custom_field(object)), to_json_text(field));

    struct Refusal {
        std::string name;
        nlohmann::json value;
        std::string text;
    };
    // The broken objects below are copies with one defect apiece, so a refusal has a single cause,
    // and object itself stays as it was.
    auto without_archived = object;
    without_archived.erase("archived");
    auto archived_as_number = object;
    archived_as_number["archived"] = 0;
    // One wrong option refuses the whole definition, whereas field_options_from_stored answers the
    // same list with an empty one.
    auto option_not_text = object;
    option_not_text["options"] = nlohmann::json::array({"S", 1});
    // Starts from without_archived: a copy of object would still hold the proper key, and Archived
    // would then be skipped like another unknown key.
    auto wrong_case = without_archived;
    wrong_case["Archived"] = false;
    const std::vector<Refusal> refusals = {
        {"missing key", without_archived, "missing field `archived`"},
        {"key in other letter case", wrong_case, "missing field `archived`"},
        {"wrong kind", archived_as_number, "invalid type: integer `0`, expected a boolean"},
        {"option not a text", option_not_text, "invalid type: integer `1`, expected a string"},
        {"array form", nlohmann::json::array({2, "Size", "size", "text", nlohmann::json::array(), false, "c", "u"}),
         "invalid type: sequence, expected struct ContactCustomField"},
    };
    for (const auto& r : refusals) {
        try {
            // Expected to throw. If it returns, ADD_FAILURE records the miss without leaving the
            // loop, so the remaining cases still run; an exception that is not an ArgumentError is
            // not caught here and ends the test.
            read_contact_custom_field(r.value);
            ADD_FAILURE() << r.name << ": was read";
        } catch (const commands::ArgumentError& e) {
            EXPECT_EQ(std::string(e.what()), r.text) << r.name;
        }
    }
}

} // namespace
} // namespace quill::records
