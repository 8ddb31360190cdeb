/*
 * Checks how JSON argument text becomes the input structs for contacts, and with which message
 * unfit text is refused. The first four tests read valid text through read_text and look at the
 * members: what was given, what got a default, what stayed unset. The last test is a table that
 * applies refusal to eight input types and expects either the word read or an error message. Input
 * can arrive as an object with named keys or as an array by position, and the two forms treat
 * left-out members differently.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "args_test_util.h"
#include "records/contacts_args.h"

namespace quill::records {
namespace {

using testing::read_text;
using testing::ReadCase;
using testing::refusal;

constexpr auto query = refusal<ContactQuery>;
constexpr auto bulk = refusal<BulkUpdateContactsInput>;
constexpr auto import = refusal<ImportContactsInput>;
constexpr auto contact = refusal<SaveContactInput>;
constexpr auto move = refusal<MoveContactsToListInput>;
constexpr auto archive = refusal<SetContactsArchivedInput>;
constexpr auto field = refusal<SaveContactCustomFieldInput>;
constexpr auto sync = refusal<UpdateContactSyncInput>;

// The eleven required keys of a contact.
constexpr std::string_view kContact =
    R"({"listId": 1, "email": "a@b.c", "firstName": "A", "lastName": "B", "displayName": "A B", "country": "DE",
        "product": "", "purpose": "", "customFields": {}, "consentSource": "Manual entry", "status": "subscribed"})";

// The required contact with one member set (or replaced); `value` is JSON text.
std::string contact_with(const std::string& key, std::string_view value) {
    // Parses a new copy of kContact on each call, so one case cannot leak into the next. Because
    // value is parsed as JSON too, its quotes matter: 3.0 becomes a floating point number, while
    // "3" becomes a string. Text that is not JSON throws here, before the reader under test runs.
    auto object = nlohmann::json::parse(kContact);
    object[key] = nlohmann::json::parse(value);
    return object.dump();
}

TEST(ContactsArgs, QueryAndBulkUpdate) {
    const auto empty = read_text<ContactQuery>("{}");
    EXPECT_FALSE(empty.list_id || empty.archived || empty.search || empty.limit || empty.offset);

    const auto bulk_input = read_text<BulkUpdateContactsInput>(R"({"contactIds": [3, 4], "country": "DE"})");
    EXPECT_EQ(bulk_input.contact_ids, (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(bulk_input.country, "DE");
    EXPECT_FALSE(bulk_input.company.has_value());
    EXPECT_FALSE(bulk_input.custom_fields.has_value());

    EXPECT_EQ(read_text<BulkUpdateContactsInput>(R"({"contactIds": [], "customFields": "x"})").custom_fields,
              nlohmann::json("x"));
    // In array form the place decides the member. The nulls stand for the members between
    // contactIds and customFields; with one fewer, the object would land on the wrong member.
    const auto array_form = read_text<BulkUpdateContactsInput>(
        R"([[1], null, null, null, null, null, null, null, null, null, null, null, null, null, {"tier": "gold"}])");
    EXPECT_EQ(array_form.custom_fields, nlohmann::json::parse(R"({"tier": "gold"})"));
}

TEST(ContactsArgs, ImportDefaults) {
    // Four elements are enough for this struct of eight, since the last four have defaults. The
    // raw literal keeps the backslash and the n as two characters, which JSON parsing then turns
    // into a line break in the content.
    const auto r = read_text<ImportContactsInput>(R"([1, "a.csv", "email\na@b.c", "fair"])");
    EXPECT_EQ(r.duplicate_action, "update");
    EXPECT_EQ(r.unknown_field_action, "create");
    EXPECT_TRUE(r.field_mappings.is_null());
    EXPECT_FALSE(r.continue_on_errors);
    const auto given = read_text<ImportContactsInput>(
        R"({"listId": 1, "filename": "f", "content": "", "consentSource": "", "fieldMappings": {"E-mail": "email"}})");
    EXPECT_EQ(given.field_mappings["E-mail"], "email");
}

TEST(ContactsArgs, ContactDefaultsAndHeldValues) {
    const auto r = read_text<SaveContactInput>(kContact);
    EXPECT_FALSE(r.id.has_value());
    EXPECT_FALSE(r.display_name_custom);
    EXPECT_EQ(r.consent, "unknown");
    EXPECT_EQ(r.phone, "");
    EXPECT_EQ(r.notes, "");
    EXPECT_TRUE(r.custom_fields.is_object());

    // Zero is a given id and differs from no id: an empty optional does not compare equal to 0. A
    // null id, as the next check shows, reads as unset.
    EXPECT_EQ(read_text<SaveContactInput>(contact_with("id", R"(0)")).id, 0);
    EXPECT_FALSE(read_text<SaveContactInput>(contact_with("id", R"(null)")).id.has_value());
    // The stored contact's whole record may come back; its other keys are skipped.
    auto stored = nlohmann::json::parse(kContact);
    stored.update(nlohmann::json::parse(R"({"id": 4, "verificationStatus": "valid", "tags": [{"a": null}]})"));
    const auto edit = read_text<SaveContactInput>(stored.dump());
    EXPECT_EQ(edit.id, 4);
    EXPECT_TRUE(read_text<SaveContactInput>(contact_with("customFields", R"(null)")).custom_fields.is_null());
}

// A mode can be written as a plain word or as an object with that word as its single key and null
// as its value. Both lead to the same enum value.
TEST(ContactsArgs, SyncModeWords) {
    EXPECT_EQ(read_text<UpdateContactSyncInput>(R"({"mode": "live"})").mode, ContactSyncMode::live);
    EXPECT_EQ(read_text<UpdateContactSyncInput>(R"({"mode": {"live": null}})").mode, ContactSyncMode::live);
    const auto manual = read_text<UpdateContactSyncInput>(R"(["manual", "app", false])");
    EXPECT_EQ(manual.mode, ContactSyncMode::manual);
    EXPECT_EQ(manual.app_id, "app");
    EXPECT_EQ(manual.enabled, false);
}

TEST(ContactsArgs, Refusals) {
    // Eight elements, yet the expected message says length 10. Missing places are filled from
    // defaults where possible, and the number reported is the index of the first place that has
    // none: counting from 0, places 8 and 9 can be filled and place 10 cannot.
    const std::string contact_array_8 = R"([null, 1, "e", "f", "l", "d", false, "p"])";
    std::string contact_array_27 = R"([null, 1, "e", "f", "l", "d", false)";
    // Seven elements stand already; positions 7 to 23 add 17 empty strings, which makes 24, and
    // the line after the loop adds three more for 27 and closes the bracket.
    for (int position = 7; position < 24; ++position)
        contact_array_27 += R"(, "")";
    contact_array_27 += R"(, {}, "src", "subscribed"])";
    // Cuts at the last comma, which drops the last element together with the closing bracket, then
    // closes the array again at 26 elements. This works as long as the last element has no comma
    // in it.
    const std::string contact_array_26 = contact_array_27.substr(0, contact_array_27.rfind(',')) + "]";
    const std::string contact_array_28 = contact_array_27.substr(0, contact_array_27.size() - 1) + R"(, 1])";

    // A row is a reader, the JSON text and the expected outcome, with read meaning success. Values
    // are not converted: 20.0 is no i64 and 1 is no boolean. A default applies to an absent key,
    // so null for phone or continueOnErrors is refused. The array form is stricter than the object
    // form for sync: mode alone will do in an object, but an array of two is refused with length
    // 2. The mode words must match exactly, including letter case and spaces.
    const ReadCase cases[] = {
        {query, R"([null, null, null, null, null, null, null, null, null, null, null, null, null, null])", "read"},
        {query, R"([null, null, null, null, null, null, null, null, null, null, null, null, null])",
         "invalid length 13, expected struct ContactQuery with 14 elements"},
        {query, R"({"limit": 20.0})", "invalid type: floating point `20.0`, expected i64"},
        {bulk, R"({"country": "DE"})", "missing field `contactIds`"},
        {bulk, R"({"contactIds": [1], "customFields": null})", "read"},
        {bulk, R"({"contactIds": {}})", "invalid type: map, expected a sequence"},
        {import, R"({"listId": 1, "filename": "f", "content": "", "consentSource": "", "continueOnErrors": null})",
         "invalid type: null, expected a boolean"},
        {import, R"([1, "f", "c"])", "invalid length 3, expected struct ImportContactsInput with 8 elements"},
        {import, R"([1, "f", "c", "s", "skip", "map", {}, true, 0])",
         "invalid length 9, expected fewer elements in array"},

        {contact, "{}", "missing field `listId`"},
        {contact, std::string(kContact), "read"},
        {contact, contact_with("listId", R"(null)"), "invalid type: null, expected i64"},
        {contact, contact_with("listId", R"(3.0)"), "invalid type: floating point `3.0`, expected i64"},
        {contact, contact_with("listId", R"("3")"), R"(invalid type: string "3", expected i64)"},
        {contact, contact_with("phone", R"(null)"), "invalid type: null, expected a string"},
        {contact, contact_with("displayNameCustom", R"(1)"), "invalid type: integer `1`, expected a boolean"},
        {contact, contact_with("displayNameCustom", R"("true")"), R"(invalid type: string "true", expected a boolean)"},
        {contact, contact_with("customFields", R"([1])"), "read"},
        {contact, contact_with("customFields", R"("x")"), "read"},
        {contact, R"({"listId": 1, "email": "a", "first_name": "A"})", "missing field `firstName`"},
        {contact, R"({"listId": 1, "email": "a", "firstName": "A", "lastName": "B", "displayName": "A B"})",
         "missing field `country`"},
        {contact, contact_array_27, "read"},
        {contact, contact_array_26, "invalid length 26, expected struct SaveContactInput with 27 elements"},
        {contact, contact_array_8, "invalid length 10, expected struct SaveContactInput with 27 elements"},
        {contact, contact_array_28, "invalid length 28, expected fewer elements in array"},
        {contact, "[]", "invalid length 0, expected struct SaveContactInput with 27 elements"},

        {move, R"({"contactIds": [], "listId": 2})", "read"},
        {move, R"({"contactIds": [1], "listId": null})", "invalid type: null, expected i64"},
        {move, R"({"contactIds": [1]})", "missing field `listId`"},
        {archive, R"({"contactIds": [1], "archived": 1})", "invalid type: integer `1`, expected a boolean"},
        {archive, R"({"contactIds": [1], "archived": "true"})", R"(invalid type: string "true", expected a boolean)"},
        {archive, R"([[1, 2], false])", "read"},
        {field, R"({"label": "L", "key": "k", "fieldType": "text"})", "read"},
        {field, R"({"label": "L", "key": "k", "fieldType": "text", "options": null})",
         "invalid type: null, expected a sequence"},
        {field, R"([null, "L", "k", "single_select"])", "read"},
        {field, R"([null, "L", "k"])", "invalid length 3, expected struct SaveContactCustomFieldInput with 5 elements"},
        {field, R"([null, "L", "k", "t", [], 1])", "invalid length 6, expected fewer elements in array"},

        {sync, R"({"mode": "Live"})", "unknown variant `Live`, expected `manual` or `live`"},
        {sync, R"({"mode": " live"})", "unknown variant ` live`, expected `manual` or `live`"},
        {sync, R"({"mode": {"live": true}})", "invalid type: boolean `true`, expected unit variant"},
        {sync, R"({"mode": {"live": null, "manual": null}})", "invalid value: map, expected map with a single key"},
        {sync, R"({"mode": {}})", "invalid value: map, expected map with a single key"},
        {sync, R"({"mode": {"auto": null}})", "unknown variant `auto`, expected `manual` or `live`"},
        {sync, R"({"mode": 1})", "invalid type: integer `1`, expected string or map"},
        {sync, R"({"appId": "x"})", "missing field `mode`"},
        {sync, R"(["live", null])", "invalid length 2, expected struct UpdateContactSyncInput with 3 elements"},
    };
    testing::expect_cases(cases);
}

} // namespace
} // namespace quill::records
