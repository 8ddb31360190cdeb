// The read commands of contacts, lists, custom fields and suppressions over one small fixture database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "contacts/commands.h"
#include "contacts/contact_query.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

// Contacts 1-9 (created in id order, 7 and 8 in the same second), lists A (1) and B (2) and the empty list C (3).
constexpr const char* kFixture = R"SQL(
INSERT INTO email_lists (id, name, created_at) VALUES
    (1, 'A', '2024-02-01 00:00:00'), (2, 'B', '2024-03-01 00:00:00'), (3, 'C', '2024-01-01 00:00:00');
INSERT INTO contacts (id, email, first_name, last_name, country, status, archived_at, consent_source, created_at)
VALUES
    (1, 'ann@example.com', 'Ann', 'Lee', 'Malaysia', 'subscribed', NULL, 'test', '2024-01-01 00:00:01'),
    (2, 'bob@example.com', 'Bob', 'Tan', 'Malaysia ', 'unsubscribed', NULL, 'test', '2024-01-02 00:00:00'),
    (3, 'carol@example.com', 'Carol', '', '', 'subscribed', '2024-05-01 00:00:00', 'test', '2024-01-03 00:00:00'),
    (4, 'dave@example.com', 'Dave', '', '', 'deleted', NULL, 'test', '2024-01-04 00:00:00'),
    (5, 'e%_x@example.com', 'Eve', 'O''Neil', '', 'subscribed', NULL, 'test', '2024-01-05 00:00:00'),
    (6, 'eax@example.com', 'Ea', '', '', 'subscribed', NULL, 'test', '2024-01-06 00:00:00'),
    (7, 'frank@example.com', 'Frank', '', '', 'subscribed', NULL, 'test', '2024-01-07 00:00:00'),
    (8, 'gina@example.com', 'Gina', '', '', 'subscribed', NULL, 'test', '2024-01-07 00:00:00'),
    (9, '', 'Nameless', '', '', 'subscribed', NULL, 'test', '2023-12-31 00:00:00');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (1, 2), (1, 4), (2, 2), (2, 3);
)SQL";

// Each test starts from the same nine contacts and three lists and changes them with plain SQL
// where it needs to, so the ids and counts expected below can be worked out from kFixture.
class ReadCommands : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the inherited table_ and sql() are used right after
        // it.
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        sql(kFixture);
    }

    nlohmann::json call(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        return run_json(name, std::move(arguments));
    }
    // Keeps the ids in the order of the reply, so a comparison checks the sorting and the paging
    // as well as which contacts were found.
    std::vector<std::int64_t> contact_ids(const nlohmann::json& query) {
        std::vector<std::int64_t> ids;
        for (const auto& contact : call("list_contacts", {{"query", query}}))
            ids.push_back(contact["id"].get<std::int64_t>());
        return ids;
    }
};

using Ids = std::vector<std::int64_t>;

TEST_F(ReadCommands, ListContactsFiltersAndPagesNewestFirst) {
    // Contact 3 is archived and 4 is deleted, so both are missing; 2 is unsubscribed but still
    // listed. 8 comes before 7 because within the same second the higher id is first, and 9 comes
    // last because its creation time is the oldest, whatever its id.
    const Ids live = {8, 7, 6, 5, 2, 1, 9};
    // A filter that is null or blank counts as not given. Search text is trimmed and matched in
    // any case, while country is compared exactly: "Malaysia" finds contact 1 and "Malaysia " with
    // its space finds contact 2. Asking for the status deleted still finds nobody, since deleted
    // contacts are left out before the status filter can matter.
    const struct {
        const char* query;
        // A limit below 1 is raised to 1, so 0 and -5 both give {8}, and a negative offset counts
        // as 0. Offset 3 skips 8, 7 and 6 and starts at 5. The search for "example" matches 8, 7,
        // 6, 5, 2 and 1, as contact 9 has no address; offset 1 with limit 2 then gives 7 and 6.
        Ids expected;
    } cases[] = {
        {R"({})", live},
        {R"({"archived": false, "listId": null, "search": null})", live},
        {R"({"archived": true})", {3}},
        {R"({"listId": 1})", {2, 1}},
        {R"({"listId": 2})", {2}},
        {R"({"listId": 2, "archived": true})", {3}},
        {R"({"listId": 3})", {}},
        {R"({"listId": 999})", {}},
        {R"({"search": "  ANN "})", {1}},
        {R"({"search": "   "})", live},
        // "%" and "_" are wildcards of the search: e%_x also finds eax@, and "%" or "_" alone finds everyone.
        {R"({"search": "e%_x"})", {6, 5}},
        {R"({"search": "%"})", live},
        {R"({"search": "_"})", live},
        {R"({"search": "o'neil"})", {5}},
        {R"({"search": "\\"})", {}},
        {R"({"country": "Malaysia"})", {1}},
        {R"({"country": "Malaysia "})", {2}},
        {R"({"country": "  "})", live},
        {R"({"status": "unsubscribed"})", {2}},
        {R"({"status": "deleted"})", {}},
        {R"({"limit": 2})", {8, 7}},
        {R"({"limit": 0})", {8}},
        {R"({"limit": -5})", {8}},
        {R"({"limit": 2, "offset": 2})", {6, 5}},
        {R"({"limit": 1, "offset": -3})", {8}},
        // A deep page skips over ids first; filters apply before the skip.
        {R"({"offset": 3})", {5, 2, 1, 9}},
        {R"({"offset": 7})", {}},
        {R"({"listId": 1, "offset": 1})", {1}},
        {R"({"search": "example", "offset": 1, "limit": 2})", {7, 6}},
        {R"({"archived": true, "offset": 1})", {}},
        {R"({"limit": 5000000})", live},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contact_ids(nlohmann::json::parse(c.query)), c.expected) << c.query;
}

// A large list is read by another plan than a small one, chosen by its size against the page; both answer the
// same rows.
TEST_F(ReadCommands, ALargeListAnswersItsLiveMembersNewestFirst) {
    // Adds 50000 members with ids 100 to 50099. Even ids are deleted and multiples of 3 are
    // archived, so a live member has an odd id that 3 does not divide. Dividing the id by 10 puts
    // ten contacts into each second, which makes the order within a page depend on the id as well
    // as on the time.
    sql("INSERT INTO email_lists (id, name) VALUES (5, 'Large');"
        "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 50099) "
        "INSERT INTO contacts (id, email, status, archived_at, consent_source, created_at) SELECT i, 'u' || i || "
        "'@example.com', CASE WHEN i % 2 = 0 THEN 'deleted' ELSE 'subscribed' END, CASE WHEN i % 3 = 0 THEN "
        "'2025-01-01 00:00:00' END, 't', datetime('2020-01-01', '+' || (i / 10) || ' seconds') FROM n;"
        "INSERT INTO list_contacts (list_id, contact_id) SELECT 5, id FROM contacts WHERE id >= 100;");
    // Counting down from 50099, the even ids are deleted and 50097 and 50091 are archived, which
    // leaves 50099, 50095, 50093 and 50089.
    EXPECT_EQ(contact_ids(nlohmann::json::parse(R"({"listId": 5, "limit": 4})")), (Ids{50099, 50095, 50093, 50089}));
    // 50094 is also a multiple of 3 but even, so deleted: the archived view leaves it out and goes
    // from 50097 to 50091.
    EXPECT_EQ(contact_ids(nlohmann::json::parse(R"({"listId": 5, "limit": 2, "archived": true})")),
              (Ids{50097, 50091}));
    // The "@" closes the number, so u1010 and its like do not match. The one match lies almost at
    // the far end of the newest-first order, so the search has to reach past the newest rows.
    EXPECT_EQ(contact_ids(nlohmann::json::parse(R"({"listId": 5, "search": "u101@"})")), (Ids{101}));
    // A page as large as the list reads its members instead; a deep page skips over ids.
    const auto all = contact_ids(nlohmann::json::parse(R"({"listId": 5, "limit": 1000000})"));
    // In every six consecutive ids two are live. 50000 ids are 8333 groups of six, giving 16666,
    // and two left over, 50098 and 50099, of which the second is live.
    EXPECT_EQ(all.size(), 16667u);
    EXPECT_EQ((Ids(all.begin(), all.begin() + 2)), (Ids{50099, 50095}));
    // 100 is even and therefore deleted, so 101 is the lowest live id and the last in the order.
    EXPECT_EQ(all.back(), 101);
    // The first page of two would be 50099 and 50095; the offset skips exactly these.
    EXPECT_EQ(contact_ids(nlohmann::json::parse(R"({"listId": 5, "limit": 2, "offset": 2})")), (Ids{50093, 50089}));
}

TEST_F(ReadCommands, ListContactsRefusesAQueryOfTheWrongShapeBeforeReading) {
    // A number sent as text is refused, not converted. The exception type sets a badly shaped
    // request apart from a read that failed.
    EXPECT_THROW(call("list_contacts", {{"query", {{"limit", "10"}}}}), commands::InvalidArguments);
}

TEST_F(ReadCommands, ADamagedRowValueFallsBackForThatContactOnly) {
    // The JSON of contact 1 lacks its closing brace, while that of contact 2 is valid. Both are
    // ordinary text in the column, so this is about content that cannot be parsed, not about a
    // value of the wrong storage type.
    sql("UPDATE contacts SET custom_fields = '{\"tier\": \"Gold\"' WHERE id = 1;"
        "UPDATE contacts SET custom_fields = '{\"b\": 1, \"a\": [true]}', display_name_custom = 2 WHERE id = 2;");
    // List 1 answers contact 2 before contact 1, so index 0 is the row with valid JSON and index 1
    // the damaged one.
    const auto contacts = call("list_contacts", {{"query", {{"listId", 1}}}});
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0]["customFields"], nlohmann::json::parse(R"({"a": [true], "b": 1})"));
    // The stored 2 reads as true: the flag is not limited to 0 and 1.
    EXPECT_EQ(contacts[0]["displayNameCustom"], true);
    // Unparsable custom fields become null and not an empty object, so a caller can tell them from
    // a contact that has none. The other fields of the same row still read, as the next two checks
    // show.
    EXPECT_TRUE(contacts[1]["customFields"].is_null());
    EXPECT_EQ(contacts[1]["consent"], "unknown");
    EXPECT_EQ(contacts[1]["createdAt"], "2024-01-01 00:00:01");
}

// Unlike broken JSON, a value of the wrong storage type is an error. SQLite lets a column hold
// such values, and a silent conversion would turn 'yes' into 0.
TEST_F(ReadCommands, AStoredValueOfTheWrongTypeFailsTheReadInsteadOfReadingAsZero) {
    struct Case {
        const char* set;
        const char* cause;
    };
    for (const Case& c : {Case{"display_name_custom = 'yes'", "column display_name_custom holds text where an "
                                                              "integer is expected"},
                          Case{"display_name_custom = 1.5", "column display_name_custom holds a real where an "
                                                            "integer is expected"},
                          Case{"custom_fields = x'7b7d'", "column custom_fields holds a blob where text is expected"},
                          Case{"phone = x'00'", "column phone holds a blob where text is expected"}}) {
        sql(std::string("UPDATE contacts SET ") + c.set + " WHERE id = 2");
        // Contact 1 in the same list is sound, yet the whole command fails: one such row costs the
        // caller the entire page. The message names the column and the type found in it.
        EXPECT_EQ(failure_of("list_contacts", {{"query", {{"listId", 1}}}}),
                  std::string("Unable to read a contact: ") + c.cause);
        try {
            // The single read reports the same cause behind its own opening words, "the contact"
            // instead of "a contact".
            read_contact(*state_, 2);
            // Reached only when the read did not throw; the text names the case.
            ADD_FAILURE() << c.set;
        } catch (const commands::UserError& e) {
            EXPECT_EQ(e.what(), std::string("Unable to read the contact: ") + c.cause);
        }
        // The other contacts still read; only the damaged row fails.
        EXPECT_EQ(read_contact(*state_, 1).email, "ann@example.com");
        // Resets all three columns that the cases use, so the next case has one wrong value and
        // its message can name only that.
        sql("UPDATE contacts SET display_name_custom = 0, custom_fields = '{}', phone = '' WHERE id = 2");
    }
    EXPECT_EQ(call("list_contacts", {{"query", {{"listId", 1}}}}).size(), 2u);
}

TEST_F(ReadCommands, CountContactsLeavesOutDeletedAndArchivedOnly) {
    // Nine contacts less the archived 3 and the deleted 4. The unsubscribed 2 and contact 9
    // without an address still count.
    EXPECT_EQ(call("count_contacts"), 7);
    // These updates go straight to the table, past any command. The count is read from
    // contact_counts, as the message for a missing table below shows, so the checks also prove
    // that this stored figure follows the rows.
    sql("UPDATE contacts SET archived_at = CURRENT_TIMESTAMP WHERE id = 1; UPDATE contacts SET status = 'deleted' "
        "WHERE id = 9");
    EXPECT_EQ(call("count_contacts"), 5);
    // Contacts 1 and 3 are now archived and deleted at once; neither is subtracted twice, and the
    // count ends at exactly 0.
    sql("UPDATE contacts SET status = 'deleted'");
    EXPECT_EQ(call("count_contacts"), 0);
}

// Reading by id applies neither of the filters of the list, so contacts that list_contacts hides
// by default can still be opened. An id without a row is an error, not an empty contact.
TEST_F(ReadCommands, ReadContactFindsDeletedAndArchivedByIdAndNamesAMissingOne) {
    EXPECT_EQ(read_contact(*state_, 4).status, "deleted");
    EXPECT_EQ(read_contact(*state_, 3).email, "carol@example.com");
    try {
        read_contact(*state_, 404);
        ADD_FAILURE();
    } catch (const commands::UserError& e) {
        EXPECT_STREQ(e.what(), "Unable to read the contact: Query returned no rows");
    }
}

TEST_F(ReadCommands, EmailListsCountMembersAndTheMailableOnes) {
    // List 4 holds one member per rule that keeps a contact from being mailed, plus two that still count: a risky
    // verification and a suppressed address (suppressions are not consulted here).
    sql(R"SQL(
INSERT INTO email_lists (id, name, created_at) VALUES (4, 'Rules', '2024-04-01 00:00:00');
INSERT INTO contacts (id, email, status, archived_at, consent, verification_status, consent_source) VALUES
    (20, 'ok@example.com', 'subscribed', NULL, 'opt_in', 'valid', 't'),
    (21, 'risky@example.com', 'subscribed', NULL, 'unknown', 'risky', 't'),
    (22, 'suppressed@example.com', 'subscribed', NULL, 'unknown', 'unknown', 't'),
    (23, 'unsub@example.com', 'unsubscribed', NULL, 'unknown', 'unknown', 't'),
    (24, 'archived@example.com', 'subscribed', '2024-01-01 00:00:00', 'unknown', 'unknown', 't'),
    (25, 'optout@example.com', 'subscribed', NULL, 'opt_out', 'unknown', 't'),
    (26, '', 'subscribed', NULL, 'unknown', 'unknown', 't'),
    (27, 'invalid@example.com', 'subscribed', NULL, 'unknown', 'invalid', 't'),
    (28, 'incomplete@example.com', 'subscribed', NULL, 'unknown', 'incomplete', 't'),
    (29, 'gone@example.com', 'deleted', NULL, 'unknown', 'unknown', 't');
INSERT INTO list_contacts (list_id, contact_id) SELECT 4, id FROM contacts WHERE id >= 20;
INSERT INTO suppressions (email, scope, reason) VALUES ('suppressed@example.com', 'global', '');
)SQL");
    // The counts come from email_list_counts, so this read also shows that rows inserted directly
    // reach those stored figures.
    const auto lists = call("list_email_lists");
    // Stops the test here when the number of lists is wrong, before the long comparison.
    ASSERT_EQ(lists.size(), 4u);
    // In list 4 the contacts 20, 21 and 22 are active, and each of the other seven fails one rule,
    // giving 3 of 10. List 1 counts the deleted contact 4 among its three members but has only
    // contact 1 active. In list 2 one member is unsubscribed and the other archived, so none is.
    // The order is by creation time, which puts list 3 last.
    const auto expected = nlohmann::json::parse(R"([
        {"id": 4, "name": "Rules", "purpose": "", "contactCount": 10, "activeCount": 3,
         "createdAt": "2024-04-01 00:00:00"},
        {"id": 2, "name": "B", "purpose": "", "contactCount": 2, "activeCount": 0, "createdAt": "2024-03-01 00:00:00"},
        {"id": 1, "name": "A", "purpose": "", "contactCount": 3, "activeCount": 1, "createdAt": "2024-02-01 00:00:00"},
        {"id": 3, "name": "C", "purpose": "", "contactCount": 0, "activeCount": 0, "createdAt": "2024-01-01 00:00:00"}
    ])");
    EXPECT_EQ(lists, expected);
}

TEST_F(ReadCommands, SuppressionsComeNewestFirst) {
    // Rows 2 and 3 share a second, so their order rests on the id: 3 comes first. A global
    // suppression has no list and answers null there, not 0.
    sql("INSERT INTO suppressions (id, email, scope, list_id, reason, created_at) VALUES "
        "(1, 'old@example.com', 'global', NULL, 'Bounced', '2024-01-01 00:00:00'),"
        "(2, 'list@example.com', 'list', 1, '', '2024-02-01 00:00:00'),"
        "(3, 'same-second@example.com', 'global', NULL, 'Imported suppression', '2024-02-01 00:00:00')");
    const auto listed = call("list_suppressions");
    const auto expected = nlohmann::json::parse(R"([
        {"id": 3, "email": "same-second@example.com", "scope": "global", "listId": null,
         "reason": "Imported suppression", "createdAt": "2024-02-01 00:00:00"},
        {"id": 2, "email": "list@example.com", "scope": "list", "listId": 1, "reason": "",
         "createdAt": "2024-02-01 00:00:00"},
        {"id": 1, "email": "old@example.com", "scope": "global", "listId": null, "reason": "Bounced",
         "createdAt": "2024-01-01 00:00:00"}
    ])");
    EXPECT_EQ(listed, expected);
}

// The reply is written from the rows straight away: the same bytes as the records' writer, escapes and
// replaced invalid UTF-8 included.
TEST_F(ReadCommands, SuppressionsAreWrittenByteForByte) {
    // The byte C3 opens a two-byte UTF-8 character, but 28 is a plain "(" and cannot complete it.
    // The reply therefore carries the replacement character for the first byte and keeps the
    // bracket.
    sql(R"SQL(
INSERT INTO suppressions (id, email, scope, list_id, reason, created_at) VALUES
    (4, 'a@example.com', 'global', NULL, 'Said "stop" – ne plus écrire 停止', '2024-03-01 00:00:00'),
    (5, 'b@example.com', 'list', 2, 'tab' || char(9) || 'and ' || CAST(X'C328' AS TEXT), '2024-03-01 00:00:00');
)SQL");
    // Compares the raw text from run() because parsing it would hide the key order and the way
    // characters are escaped. Quotes and tabs are escaped, while accented and Chinese letters stay
    // as they are.
    EXPECT_EQ(run("list_suppressions"),
              R"([{"id":5,"email":"b@example.com","scope":"list","listId":2,"reason":"tab\tand �(",)"
              R"("createdAt":"2024-03-01 00:00:00"},{"id":4,"email":"a@example.com","scope":"global","listId":null,)"
              R"("reason":"Said \"stop\" – ne plus écrire 停止","createdAt":"2024-03-01 00:00:00"}])");
}

TEST_F(ReadCommands, CustomFieldsListActiveByLabelThenArchivedWhenAsked) {
    sql(R"SQL(
INSERT INTO contact_custom_fields (id, label, field_key, field_type, options_json, archived_at, created_at, updated_at)
VALUES
    (1, 'tier', 'tier', 'single_select', '["Gold","Silver"]', NULL, '2024-01-01 00:00:00', '2024-01-02 00:00:00'),
    (2, 'Age', 'age', 'number', '[]', NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
    (3, 'Old plan', 'plan', 'multi_select', 'not json', '2024-03-01 00:00:00', '2024-01-01 00:00:00',
     '2024-03-01 00:00:00'),
    (4, 'Beta', 'beta', 'text', '["a", 7]', NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),
    (5, 'Archived A', 'arch', 'text', '[]', '2024-03-01 00:00:00', '2024-01-01 00:00:00', '2024-01-01 00:00:00');
)SQL");
    // Returns the labels in the order of the reply, so the checks below cover the sorting too.
    auto labels = [&](nlohmann::json arguments) {
        std::vector<std::string> out;
        for (const auto& field : call("list_contact_custom_fields", std::move(arguments)))
            out.push_back(field["label"].get<std::string>());
        return out;
    };
    using Labels = std::vector<std::string>;
    EXPECT_EQ(labels(nlohmann::json::object()), (Labels{"Age", "Beta", "tier"}));
    EXPECT_EQ(labels({{"includeArchived", nullptr}}), (Labels{"Age", "Beta", "tier"}));
    // Archived fields form a second group with its own label order: "Archived A" would sort before
    // "Beta" but comes after "tier".
    EXPECT_EQ(labels({{"includeArchived", true}}), (Labels{"Age", "Beta", "tier", "Archived A", "Old plan"}));
    // Null counts as not given, but a text is refused and not taken as true.
    EXPECT_THROW(call("list_contact_custom_fields", {{"includeArchived", "yes"}}), commands::InvalidArguments);

    // By the order above, index 1 is Beta, 2 is tier and 4 is Old plan.
    const auto all = call("list_contact_custom_fields", {{"includeArchived", true}});
    EXPECT_EQ(all[2], nlohmann::json::parse(R"({"id": 1, "label": "tier", "key": "tier", "fieldType": "single_select",
        "options": ["Gold", "Silver"], "archived": false, "createdAt": "2024-01-01 00:00:00",
        "updatedAt": "2024-01-02 00:00:00"})"));
    // One wrong element empties the whole list: the valid "a" is not kept.
    EXPECT_EQ(all[1]["options"], nlohmann::json::array()); // an element that is not a text
    EXPECT_EQ(all[4]["options"], nlohmann::json::array()); // not JSON
    EXPECT_EQ(all[4]["archived"], true);
}

TEST_F(ReadCommands, AMissingTableIsReportedWithTheReadersSentence) {
    // With foreign keys on, dropping a table that others refer to first deletes its rows and can
    // fail, so the checks are switched off for these drops.
    sql("PRAGMA foreign_keys = OFF; DROP TABLE list_contacts; DROP TABLE suppressions; "
        "DROP TABLE contact_custom_fields; DROP TABLE contacts; DROP TABLE contact_counts; "
        "DROP TABLE email_list_counts;");
    // Each sentence names the reader and the first table it missed. With a list filter that is
    // list_contacts even though contacts is gone too, so the two forms of list_contacts do not run
    // the same query.
    const struct {
        const char* command;
        nlohmann::json arguments;
        const char* sentence;
    } cases[] = {
        {"list_contacts", {{"query", nlohmann::json::object()}}, "Unable to prepare contacts: no such table: contacts"},
        {"list_contacts", {{"query", {{"listId", 1}}}}, "Unable to prepare contacts: no such table: list_contacts"},
        {"count_contacts", nlohmann::json::object(), "Unable to count contacts: no such table: contact_counts"},
        {"list_email_lists", nlohmann::json::object(),
         "Unable to prepare email lists: no such table: email_list_counts"},
        {"list_suppressions", nlohmann::json::object(), "Unable to prepare suppressions: no such table: suppressions"},
        {"list_contact_custom_fields", nlohmann::json::object(),
         "Unable to prepare contact fields: no such table: contact_custom_fields"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of(c.command, c.arguments), c.sentence) << c.command;
}

} // namespace
} // namespace quill::contacts
