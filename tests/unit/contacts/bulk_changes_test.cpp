// Bulk updates, deleting, archiving and moving contacts: one transaction per call, a repeated id counted once, and the
// queued mail of contacts made unfit to receive it stopped.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "contacts/commands.h"
#include "contacts/email_lists.h"
#include "core/app_state.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// Contacts 1-4 live (3 archived), 5 deleted; each has a pending, a retrying, a sending and a successful delivery.
constexpr const char* kFixture = R"SQL(
INSERT INTO email_lists (id, name) VALUES (1, 'A'), (2, 'B'), (3, 'C');
INSERT INTO contacts (id, email, country, country_code, custom_fields, status, archived_at, consent_source,
                      consent_at, updated_at) VALUES
    (1, 'a@x.com', 'Malaysia', 'MY', '{"tier":"Gold","plan":"A"}', 'subscribed', NULL, 't', '2020-01-01 00:00:00',
     '2020-01-01 00:00:00'),
    (2, 'b@x.com', 'Malaysia', 'MY', 'not json', 'subscribed', NULL, 't', '2020-01-01 00:00:00', '2020-01-01 00:00:00'),
    (3, 'c@x.com', '', '', '{}', 'subscribed', '2024-01-01 00:00:00', 't', '2020-01-01 00:00:00', '2020-01-01 00:00:00'),
    (4, 'd@x.com', '', '', '{}', 'unsubscribed', NULL, 't', '2020-01-01 00:00:00', '2020-01-01 00:00:00'),
    (5, 'e@x.com', '', '', '{}', 'deleted', NULL, 't', '2020-01-01 00:00:00', '2020-01-01 00:00:00');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (2, 1), (1, 2), (1, 5), (2, 3);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4)
INSERT INTO campaigns (id, name, subject, list_id) SELECT i, 'C' || i, 'S', 1 FROM n;
INSERT INTO deliveries (campaign_id, contact_id, status, next_attempt_at)
    SELECT cp.id, c.id, CASE cp.id WHEN 1 THEN 'pending' WHEN 2 THEN 'retrying' WHEN 3 THEN 'sending'
                                   ELSE 'successful' END, '2030-01-01 00:00:00'
    FROM campaigns cp, contacts c;
)SQL";

// The fixture rows are inserted before each test, so the ids and counts expected below refer to
// the rows of kFixture plus whatever the test adds.
class BulkChanges : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // Crossing four campaigns with five contacts gives 20 deliveries. A delivery's starting
        // status depends on its campaign id alone, which is why sorting by campaign gives the same
        // order of statuses for each contact.
        sql(kFixture);
    }
    // A NULL comes back as the text "<null>", so an aggregate over no rows fails a comparison
    // readably. The query must still yield a row, and counts are joined with '' to read as text.
    std::string text_of(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        statement.step();
        return statement.is_null(0) ? "<null>" : statement.column<std::string>(0);
    }
    // The statuses of one contact's four deliveries, in campaign order.
    std::string deliveries_of(int contact) {
        // Each delivery is written as status:category, so one with no error category ends in a
        // bare colon, as in "pending:".
        return text_of("SELECT group_concat(status || ':' || error_category, ' ') FROM (SELECT status, error_category "
                       "FROM deliveries WHERE contact_id = " +
                       std::to_string(contact) + " ORDER BY campaign_id)");
    }
    json update(json input) { return run_json("bulk_update_contacts", {{"input", std::move(input)}}); }
};

// What deliveries_of gives for a contact whose queue nobody has stopped: the four starting
// statuses, each with an empty error category.
const std::string kUntouched = "pending: retrying: sending: successful:";

// A null value counts as not given, so a purpose of null is refused just like an input with no
// field. An empty string is different: it is a real value that clears the field, as the next test
// shows with the country.
TEST_F(BulkChanges, UpdateValidatesBeforeWriting) {
    const struct {
        json input;
        std::string sentence;
    } cases[] = {
        {{{"contactIds", json::array()}, {"purpose", "x"}}, "Select at least one contact to update."},
        {{{"contactIds", {1}}, {"status", "Unsubscribed"}}, "The contact status must be subscribed or unsubscribed."},
        {{{"contactIds", {1}}}, "Choose at least one contact field to update."},
        {{{"contactIds", {1}}, {"purpose", nullptr}}, "Choose at least one contact field to update."},
        {{{"contactIds", {1}}, {"customFields", json::array()}}, "Custom personalization values must be an object."},
        {{{"contactIds", {1}}, {"customFields", json::object()}}, "Add at least one custom personalization value."},
        {{{"contactIds", {1}}, {"customFields", {{"ok", 1}, {"_x", 1}}}},
         "Custom field \"_x\" must start with a letter and contain only letters, numbers, or underscores."},
        // The same rules as a single save.
        {{{"contactIds", {1}}, {"consent", "maybe"}}, "Consent must be Unknown, Opt-in, or Opt-out."},
        {{{"contactIds", {1}}, {"currency", "ringgit"}}, "Currency must be a three-letter code such as SGD or USD."},
        {{{"contactIds", {1}}, {"country", "France"}}, "Country must include its full name and two-letter code."},
        {{{"contactIds", {1}}, {"languageCode", "fr"}}, "Language must include its full name and two-letter code."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of("bulk_update_contacts", {{"input", c.input}}), c.sentence) << c.input.dump();
    // These timestamps sort as text in time order, so one write that refreshed updated_at on any
    // contact would raise the maximum.
    EXPECT_EQ(text_of("SELECT MAX(updated_at) FROM contacts"), "2020-01-01 00:00:00");
}

TEST_F(BulkChanges, UpdateWritesOnlyTheGivenFieldsOfLiveContacts) {
    // Contact 5 is deleted, 99 does not exist and 1 is named twice, which leaves two contacts to
    // count.
    EXPECT_EQ(update({{"contactIds", {1, 2, 5, 99, 1}}, {"purpose", " Events "}}), 2);
    // Five values joined by four bars: the trimmed purpose for contacts 1 and 2, then three empty
    // ones.
    EXPECT_EQ(text_of("SELECT group_concat(purpose, '|') FROM (SELECT purpose FROM contacts ORDER BY id)"),
              "Events|Events|||");
    // The country was not part of the input, so it must survive the update.
    EXPECT_EQ(text_of("SELECT group_concat(country_code) FROM contacts WHERE id IN (1, 2)"), "MY,MY");
    // Country and code go together: a new country brings its code, an empty one clears both.
    update({{"contactIds", {1}}, {"country", "France"}, {"countryCode", "fr"}});
    update({{"contactIds", {2}}, {"country", ""}});
    // The code "fr" is stored in capitals. Contact 2 shows as a lone slash because both of its
    // parts are now empty.
    EXPECT_EQ(text_of("SELECT group_concat(country || '/' || country_code) FROM contacts WHERE id IN (1, 2)"),
              "France/FR,/");
    update({{"contactIds", {1}},
            {"language", "French"},
            {"languageCode", "FR"},
            {"consent", "Opt-in"},
            {"currency", "eur"}});
    // Each value is stored in its own form: the language code in lower case, the consent label
    // "Opt-in" as opt_in, and the currency in capitals.
    EXPECT_EQ(text_of("SELECT language_code || consent || currency FROM contacts WHERE id = 1"), "fropt_inEUR");
    // Consent changed for contact 1 only, so only its consent time moved.
    EXPECT_NE(text_of("SELECT consent_at FROM contacts WHERE id = 1"), "2020-01-01 00:00:00");
    // Contact 2 was updated twice above, for purpose and for country, and neither touches the
    // consent time.
    EXPECT_EQ(text_of("SELECT consent_at FROM contacts WHERE id = 2"), "2020-01-01 00:00:00");
    // None of these updates makes contact 1 unfit to receive mail, so its queue stays as it was.
    EXPECT_EQ(deliveries_of(1), kUntouched);
}

TEST_F(BulkChanges, UpdateMergesCustomValuesNormalisedByTheirFields) {
    // Defines a choice field and a number field. The key "x" used below has no definition, which
    // is what makes it unknown.
    sql("INSERT INTO contact_custom_fields (label, field_key, field_type, options_json) VALUES ('Tier', 'tier', "
        "'single_select', '[\"Gold\",\"Silver\"]'), ('Score', 'score', 'number', '[]')");
    // The deleted contact 5 is not counted.
    EXPECT_EQ(update({{"contactIds", {1, 2, 5}}, {"customFields", {{"tier", " Silver "}, {"score", "7"}, {"x", 1}}}}),
              2);
    // "plan" was not in the input and is kept, "tier" is trimmed and replaced, and the text "7"
    // becomes a number because of the field's type. "x" is not stored.
    EXPECT_EQ(text_of("SELECT custom_fields FROM contacts WHERE id = 1"),
              R"({"plan":"A","score":7.0,"tier":"Silver"})");
    // The stored text of contact 2 was not JSON. It is treated as an empty object, so the new
    // values are written without an error.
    EXPECT_EQ(text_of("SELECT custom_fields FROM contacts WHERE id = 2"), R"({"score":7.0,"tier":"Silver"})");
    EXPECT_EQ(text_of("SELECT custom_fields FROM contacts WHERE id = 5"), "{}");
    // A choice field accepts only its listed options, here Gold and Silver.
    EXPECT_EQ(
        failure_of("bulk_update_contacts", {{"input", {{"contactIds", {1}}, {"customFields", {{"tier", "Bronze"}}}}}}),
        "Tier must use one of its configured choices.");
}

TEST_F(BulkChanges, AnIneligibleUpdateStopsQueuedMailEvenOfContactsItDidNotChange) {
    // Contact 5 is already deleted, so only contact 1 counts as updated, yet the queued mail of
    // both is stopped.
    EXPECT_EQ(update({{"contactIds", {1, 5}}, {"status", "unsubscribed"}}), 1);
    // Only pending and retrying deliveries are suppressed. One that is being sent or has succeeded
    // keeps its status and gets no error category.
    const std::string stopped = "suppressed:contact_ineligible suppressed:contact_ineligible sending: successful:";
    EXPECT_EQ(deliveries_of(1), stopped);
    EXPECT_EQ(deliveries_of(5), stopped);
    // Opting out is enough to stop the mail even though the same update sets the status to
    // subscribed.
    update({{"contactIds", {2}}, {"status", "subscribed"}, {"consent", "opt_out"}});
    EXPECT_EQ(deliveries_of(2), stopped);
    // Contact 3 is archived but was in neither call. Stopping is limited to the contacts named in
    // the input and is not a sweep over unfit ones.
    EXPECT_EQ(deliveries_of(3), kUntouched);
}

TEST_F(BulkChanges, DeleteMarksLiveContactsDeletedAndTakesThemOutOfLists) {
    EXPECT_EQ(failure_of("delete_contacts", {{"contactIds", json::array()}}), "Select at least one contact to delete.");
    // Contacts 1 and 3 change. The archived 3 can still be deleted, 5 already was, and the
    // repeated 1 counts once.
    EXPECT_EQ(run_json("delete_contacts", {{"contactIds", {1, 3, 5, 1}}}), 2);
    EXPECT_EQ(text_of("SELECT group_concat(id) FROM (SELECT id FROM contacts WHERE status = 'deleted' ORDER BY id)"),
              "1,3,5");
    // Contact 5 loses its membership too, although it was already deleted and is not in the count.
    // Only the row of contact 2 remains.
    EXPECT_EQ(text_of("SELECT group_concat(contact_id) FROM list_contacts"), "2");
    // Deleting keeps the archive time, so the two marks are independent of each other.
    EXPECT_EQ(text_of("SELECT archived_at FROM contacts WHERE id = 3"), "2024-01-01 00:00:00");
    // The category names the cause: contact_deleted here, where an update that makes a contact
    // unfit writes contact_ineligible.
    const std::string stopped = "suppressed:contact_deleted suppressed:contact_deleted sending: successful:";
    EXPECT_EQ(deliveries_of(1), stopped);
    EXPECT_EQ(deliveries_of(2), kUntouched);
}

TEST_F(BulkChanges, ArchivingCountsChangedContactsAndRestoringStopsNothing) {
    EXPECT_EQ(failure_of("set_contacts_archived", {{"input", {{"contactIds", json::array()}, {"archived", true}}}}),
              "Select at least one contact.");
    // Contact 3 is archived already, so only 1 and 4 change.
    EXPECT_EQ(run_json("set_contacts_archived", {{"input", {{"contactIds", {1, 3, 4}}, {"archived", true}}}}), 2);
    EXPECT_EQ(deliveries_of(1), "suppressed:contact_archived suppressed:contact_archived sending: successful:");
    // Unlike deleting, archiving leaves the list memberships in place; contact 1 is still in lists
    // 1 and 2.
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM list_contacts WHERE contact_id = 1"), "2");
    // Contact 2 is not archived, so restoring it changes nothing and counts nothing.
    EXPECT_EQ(run_json("set_contacts_archived", {{"input", {{"contactIds", {2}}, {"archived", false}}}}), 0);
    // Contacts 1 and 3 are restored. Contact 5 is deleted and was never archived, so it adds
    // nothing to the count and 4 is the only one left archived.
    EXPECT_EQ(run_json("set_contacts_archived", {{"input", {{"contactIds", {1, 3, 5}}, {"archived", false}}}}), 2);
    EXPECT_EQ(text_of("SELECT group_concat(id) FROM contacts WHERE archived_at IS NOT NULL"), "4");
    EXPECT_EQ(deliveries_of(2), kUntouched);
}

TEST_F(BulkChanges, AFailureForALaterIdLeavesTheEarlierOnesUnchanged) {
    // Makes any update of contact 4 fail inside the database. Since 4 comes last in the calls
    // below, the earlier ids have had their turn when the error arises, and their changes have to
    // be rolled back.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON contacts WHEN NEW.id = 4 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(failure_of("bulk_update_contacts", {{"input", {{"contactIds", {1, 2, 4}}, {"status", "unsubscribed"}}}}),
              "Unable to update contact 4: refused");
    // The message names the contact that failed and passes on the database's own text after the
    // colon.
    EXPECT_EQ(failure_of("delete_contacts", {{"contactIds", {1, 2, 4}}}), "Unable to delete contact 4: refused");
    EXPECT_EQ(failure_of("set_contacts_archived", {{"input", {{"contactIds", {1, 4}}, {"archived", true}}}}),
              "Unable to update contact 4: refused");
    EXPECT_EQ(text_of("SELECT group_concat(status) FROM contacts WHERE id IN (1, 2)"), "subscribed,subscribed");
    // Five is the number of memberships in the fixture, so the ones the failed delete would have
    // removed are back.
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM list_contacts"), "5");
    // Stopping queued mail belongs to the same transaction as the contact changes and is undone
    // with them.
    EXPECT_EQ(deliveries_of(1), kUntouched);
}

TEST_F(BulkChanges, OneTransactionCarriesAHundredThousandContacts) {
    // Ids 1000 to 100999 make exactly 100,000 rows, well clear of the fixture's ids.
    sql("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 100999) INSERT INTO contacts (id, "
        "email, consent_source) SELECT i, 'u' || i || '@x.com', 't' FROM n");
    json ids = json::array();
    for (int i = 1000; i < 101000; ++i)
        ids.push_back(i);
    // More ids than SQLite by default lets one statement bind as parameters. The input mixes a
    // plain column with a custom value, so both kinds of change are made at this size.
    EXPECT_EQ(update({{"contactIds", ids}, {"leadSource", "Fair"}, {"customFields", {{"seen", true}}}}), 100000);
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM contacts WHERE lead_source = 'Fair'"), "100000");
}

TEST_F(BulkChanges, MovingReplacesTheListsOfLiveContacts) {
    const auto move = [&](json ids, int list) {
        return run_json("move_contacts_to_list", {{"input", {{"contactIds", std::move(ids)}, {"listId", list}}}});
    };
    EXPECT_EQ(failure_of("move_contacts_to_list", {{"input", {{"contactIds", json::array()}, {"listId", 1}}}}),
              "Select at least one contact to move.");
    EXPECT_EQ(failure_of("move_contacts_to_list", {{"input", {{"contactIds", {1}}, {"listId", 9}}}}),
              "The destination email list no longer exists.");
    // An archived contact cannot be moved either: contact 3 stays in list 2, as the listing below
    // confirms.
    EXPECT_EQ(move({3, 5, 99}, 3), 0); // archived, deleted, unknown
    // Contact 1 was in lists 1 and 2 and contact 2 in list 1. Both end up in list 2 alone, and the
    // repeated id counts once.
    EXPECT_EQ(move({1, 2, 1}, 2), 2);
    // Each entry is list:contact, sorted by contact. The last one, 1:5, shows that the membership
    // of a deleted contact is not cleared by a move that skips it.
    EXPECT_EQ(text_of("SELECT group_concat(list_id || ':' || contact_id) FROM (SELECT * FROM list_contacts ORDER BY "
                      "contact_id, list_id)"),
              "2:1,2:2,2:3,1:5");
    // Moving changes memberships only and does not refresh the contacts' own update time.
    EXPECT_EQ(text_of("SELECT MAX(updated_at) FROM contacts"), "2020-01-01 00:00:00");
}

TEST_F(BulkChanges, CreatingAListTrimsAndRefusesAnEqualName) {
    const auto created = run_json("create_email_list", {{"input", {{"name", " News "}, {"purpose", "  "}}}});
    EXPECT_EQ(created["name"], "News");
    EXPECT_EQ(created["purpose"], "");
    EXPECT_EQ(created["contactCount"], 0);
    EXPECT_TRUE(created["createdAt"].get<std::string>().ends_with("+00:00")) << created["createdAt"];
    // "NEWS" collides with the stored "News", so the uniqueness of names ignores case. The refusal
    // comes from the database constraint, whose text follows the prefix.
    EXPECT_EQ(failure_of("create_email_list", {{"input", {{"name", "NEWS"}, {"purpose", ""}}}}),
              "Unable to create the email list: UNIQUE constraint failed: email_lists.name");
    EXPECT_EQ(failure_of("create_email_list", {{"input", {{"name", "  "}, {"purpose", ""}}}}),
              "List name is required.");
    // Case is ignored for ASCII letters only, as in SQLite's NOCASE, so these two spellings count
    // as different names.
    EXPECT_NO_THROW(run("create_email_list", {{"input", {{"name", "ÉTÉ"}, {"purpose", ""}}}}));
    EXPECT_NO_THROW(run("create_email_list", {{"input", {{"name", "été"}, {"purpose", ""}}}}));
}

// The fraction grows in groups of three digits: none for a whole second, three for 120 ms (.120,
// not .12), six for 1 microsecond and nine for 5 ns.
TEST(ListTimes, CreationTimesCarryTheShortestExactFraction) {
    using namespace std::chrono;
    const sys_seconds second = sys_days(2026y / 12 / 15) + hours(4) + minutes(42) + seconds(10);
    const struct {
        nanoseconds part;
        const char* expected;
    } cases[] = {
        {nanoseconds(0), "2026-12-15T04:42:10+00:00"},
        {milliseconds(120), "2026-12-15T04:42:10.120+00:00"},
        {microseconds(1), "2026-12-15T04:42:10.000001+00:00"},
        {nanoseconds(5), "2026-12-15T04:42:10.000000005+00:00"},
    };
    // The sum is counted in nanoseconds; the cast brings it to the system clock's own time type
    // before formatting.
    for (const auto& c : cases)
        EXPECT_EQ(core::rfc3339_utc(time_point_cast<system_clock::duration>(second + c.part)), c.expected);
}

} // namespace
} // namespace quill::contacts
