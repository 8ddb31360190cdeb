// Saving one contact: the order of its checks, what it stores, duplicates, lists and the queued mail it stops.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "contacts/commands.h"
#include "contacts/contact_save.h"
#include "contacts/follow_ups.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// A complete input that passes every check but is untidy on purpose: stray spaces, mixed case, a
// phone number with separators. Tests change single fields of it, so a refusal can be put down to
// the change.
json ann() {
    return {{"listId", 1},
            {"email", "  Ann.Lee@Example.COM "},
            {"firstName", " Ann "},
            {"lastName", "Lee"},
            {"displayName", "Boss"},
            {"displayNameCustom", false},
            {"phone", "+60 12-345 6789"},
            {"address", ""},
            {"postcode", ""},
            {"country", "Malaysia"},
            {"countryCode", "my"},
            {"company", " Acme "},
            {"jobTitle", ""},
            {"birthday", " 1990-05-01 "},
            {"language", "English"},
            {"languageCode", "EN"},
            {"currency", "myr"},
            {"taxNumber", ""},
            {"leadSource", ""},
            {"consent", "Opt-in"},
            {"notes", ""},
            {"product", ""},
            {"purpose", ""},
            {"customFields", json::object()},
            {"consentSource", " Manual entry "},
            {"status", "subscribed"}};
}

// Takes the input by value, so the caller's copy stays as it was. Values are replaced whole: a
// changed customFields is not merged with the old object.
json with(json input, const json& changes) {
    for (const auto& [key, value] : changes.items())
        input[key] = value;
    return input;
}

class SaveContact : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // Switches the address check off, so a save here does not depend on its verdict; the last
        // test turns it on again.
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'A'), (2, 'B');UPDATE settings SET verify_before_import = "
            "0;");
    }
    json save(const json& input) { return run_json("save_contact", {{"input", input}}); }
    // For saves that must be refused; save() is for those that must succeed.
    std::string failure(const json& input) { return failure_of("save_contact", {{"input", input}}); }
    // Reads the first column of the first row through a connection of its own, so it sees what a
    // save has committed. The query must return a row, and numbers are joined with '' in the SQL
    // to arrive as text.
    std::string text_of(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        statement.step();
        return statement.column<std::string>(0);
    }
};

TEST_F(SaveContact, StoresTheNormalisedContactAndAnswersItAsStored) {
    const auto saved = save(ann());
    EXPECT_EQ(saved["email"], "ann.lee@example.com");
    EXPECT_EQ(saved["firstName"], "Ann");
    // displayNameCustom is false, so the typed "Boss" is dropped and the name is built from the
    // first and last names.
    EXPECT_EQ(saved["displayName"], "Ann Lee");
    EXPECT_EQ(saved["displayNameCustom"], false);
    EXPECT_EQ(saved["phone"], "+60123456789");
    EXPECT_EQ(saved["countryCode"], "MY");
    EXPECT_EQ(saved["languageCode"], "en");
    EXPECT_EQ(saved["currency"], "MYR");
    EXPECT_EQ(saved["consent"], "opt_in");
    EXPECT_EQ(saved["birthday"], "1990-05-01");
    EXPECT_EQ(saved["company"], "Acme");
    EXPECT_EQ(saved["consentSource"], "Manual entry");
    EXPECT_EQ(saved["verificationStatus"], "unknown");
    // With the check switched off, the contact is stored as unknown together with the reason, not
    // as valid.
    EXPECT_EQ(saved["verificationDetail"], "Verification was disabled when the contact was saved.");
    EXPECT_EQ(saved["customFields"], json::object());
    EXPECT_EQ(text_of("SELECT group_concat(list_id) FROM list_contacts"), "1");

    // Saved again into another list, with a custom display name: both lists, the name as typed.
    const auto id = saved["id"];
    // The id makes this an update of the same contact. Its new listId adds a membership and does
    // not replace the one in list 1.
    const auto again =
        save(with(ann(), {{"id", id}, {"listId", 2}, {"displayName", " Boss "}, {"displayNameCustom", true}}));
    EXPECT_EQ(again["displayName"], "Boss");
    // The inner query sorts first because group_concat by itself promises no order.
    EXPECT_EQ(text_of("SELECT group_concat(list_id) FROM (SELECT list_id FROM list_contacts ORDER BY list_id)"), "1,2");
    // A custom name that is blank after trimming falls back to the first and last names, even with
    // the flag set.
    EXPECT_EQ(save(with(ann(), {{"id", id}, {"displayName", " "}, {"displayNameCustom", true}}))["displayName"],
              "Ann Lee");
}

TEST_F(SaveContact, ChecksRunInTheirOrderAndWriteNothing) {
    const std::string country = "Country must include its full name and two-letter code.";
    // Several cases break two fields at once, and the expected sentence shows which check runs
    // first: a blank first name wins over a bad address, a missing consent source over a bad
    // status, and a phone number without "+" over a missing country code. Custom field names are
    // checked in sorted order, so "1st" is reported before "first-name".
    const struct {
        json changes;
        std::string sentence;
    } cases[] = {
        {{{"firstName", "  "}, {"email", "bad"}}, "First name is required when adding or editing a contact."},
        {{{"lastName", ""}, {"email", "bad"}}, "Last name is required when adding or editing a contact."},
        {{{"email", "not-an-address"}, {"consentSource", ""}}, "Enter a valid contact email address."},
        {{{"consentSource", " "}, {"status", "x"}}, "Record the contact consent source."},
        {{{"status", "Subscribed"}}, "The contact status must be subscribed or unsubscribed."},
        {{{"status", "deleted"}}, "The contact status must be subscribed or unsubscribed."},
        {{{"phone", "0123456789"}, {"countryCode", ""}}, "Phone numbers must include a country code and start with +."},
        {{{"countryCode", ""}}, country},
        {{{"country", ""}}, country},
        {{{"languageCode", "eng"}}, "Language must include its full name and two-letter code."},
        {{{"currency", "RM"}}, "Currency must be a three-letter code such as SGD or USD."},
        {{{"consent", "yes"}}, "Consent must be Unknown, Opt-in, or Opt-out."},
        {{{"birthday", "01/05/1990"}}, "Birthday must use YYYY-MM-DD format."},
        {{{"customFields", nullptr}}, "Custom personalization values must be an object."},
        {{{"customFields", json::array()}}, "Custom personalization values must be an object."},
        {{{"customFields", {{"first-name", 1}, {"1st", 2}}}},
         "Custom field \"1st\" must start with a letter and contain only letters, numbers, or underscores."},
        {{{"listId", 0}}, "The selected email list no longer exists."},
    };
    // The cases share one database, so the count after the loop proves that none of the refusals
    // left a contact behind.
    for (const auto& c : cases)
        EXPECT_EQ(failure(with(ann(), c.changes)), c.sentence) << c.changes.dump();
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM contacts"), "0");
    // Both country fields empty are stored empty.
    EXPECT_EQ(save(with(ann(), {{"country", " "}, {"countryCode", ""}}))["countryCode"], "");
}

TEST_F(SaveContact, CustomValuesAreNormalisedByActiveFieldsAndOthersDropped) {
    // Age is active and Old is archived; the third key used below, nobody, belongs to no field at
    // all.
    sql("INSERT INTO contact_custom_fields (label, field_key, field_type, options_json, archived_at) VALUES ('Age', "
        "'age', 'number', '[]', NULL), ('Old', 'old', 'text', '[]', '2024-01-01 00:00:00')");
    // The text "42" becomes the number 42.0 because the field is numeric. Values for an archived
    // or unknown field are dropped without an error.
    const auto saved = save(with(ann(), {{"customFields", {{"age", "42"}, {"old", "x"}, {"nobody", 1}}}}));
    EXPECT_EQ(saved["customFields"], json({{"age", 42.0}}));
    // Reads the stored text as well, because the JSON comparison above treats 42 and 42.0 as
    // equal.
    EXPECT_EQ(text_of("SELECT custom_fields FROM contacts"), R"({"age":42.0})");
    // Uses another address and no phone number, so the contact saved above cannot be the reason
    // for the refusal.
    EXPECT_EQ(failure(with(ann(), {{"email", "b@example.com"}, {"phone", ""}, {"customFields", {{"age", "x"}}}})),
              "Age must be a valid number.");
}

TEST_F(SaveContact, DuplicatesAreFoundByAddressInAnyCaseOrPhoneAmongLiveContacts) {
    const std::string duplicate = "Another contact already uses this email address or phone number.";
    const auto first = save(ann());
    // The phone number is emptied here and the address changed in the next check, so each refusal
    // can come from one match only.
    EXPECT_EQ(failure(with(ann(), {{"phone", ""}, {"email", "ANN.LEE@example.com"}})), duplicate);
    EXPECT_EQ(failure(with(ann(), {{"email", "other@example.com"}})), duplicate);
    // Its own row does not count; an empty phone never matches.
    EXPECT_EQ(save(with(ann(), {{"id", first["id"]}}))["id"], first["id"]);
    // Puts an empty phone number into the table; if two empty numbers matched, the next save would
    // be refused.
    sql("INSERT INTO contacts (email, phone, consent_source) VALUES ('nophone@example.com', '', 't')");
    EXPECT_NO_THROW(save(with(ann(), {{"email", "c@example.com"}, {"phone", ""}})));
    // An archived contact still counts; a deleted one does not.
    sql("UPDATE contacts SET archived_at = CURRENT_TIMESTAMP WHERE id = " + first["id"].dump());
    EXPECT_EQ(failure(with(ann(), {{"phone", ""}})), duplicate);
    // The same input that was refused a moment ago is accepted once the contact is marked deleted,
    // so its address is free again.
    sql("UPDATE contacts SET status = 'deleted' WHERE id = " + first["id"].dump());
    EXPECT_NO_THROW(save(with(ann(), {{"phone", ""}})));
}

// Looking for a duplicate and inserting the contact must act as one step. If two saves could both
// look before either wrote, more than one would succeed.
TEST_F(SaveContact, TwoSavesOfOneAddressAtOnceLeaveOneContact) {
    std::atomic<int> saved{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Caught inside the thread, since an exception that leaves a thread's function ends
            // the whole program.
            try {
                // Each thread has its own phone number, so the shared address is the only possible
                // clash.
                save_contact(*state_, records::SaveContactInput::record_spec().read(
                                          with(ann(), {{"phone", "+6012345678" + std::to_string(i)}})));
                ++saved;
            } catch (const commands::UserError&) {
                ++refused;
            }
        });
    // Both counters and the table are read only after every thread has ended.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM contacts"), "1");
}

TEST_F(SaveContact, AnIneligibleSaveStopsQueuedMail) {
    const auto id = save(ann())["id"].get<std::int64_t>();
    // One delivery is still queued and one is finished, to show that stopping the mail leaves
    // finished ones as they were.
    sql("INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'C', 'S', 1), (2, 'D', 'S', 1);INSERT INTO "
        "deliveries (campaign_id, contact_id, status) VALUES (1, " +
        std::to_string(id) + ", 'pending'), (2, " + std::to_string(id) + ", 'successful')");
    // Saving a contact that may still be mailed changes no delivery; without this check, a save
    // that always stopped mail would pass.
    save(with(ann(), {{"id", id}}));
    EXPECT_EQ(text_of("SELECT group_concat(status) FROM deliveries"), "pending,successful");
    // Opting out makes the contact ineligible although its status remains subscribed. The queued
    // delivery is suppressed with that category, and the successful one keeps its empty category.
    save(with(ann(), {{"id", id}, {"consent", "Opt-out"}}));
    EXPECT_EQ(text_of("SELECT group_concat(status || ':' || error_category) FROM deliveries"),
              "suppressed:contact_ineligible,successful:");
}

TEST_F(SaveContact, ConsentTimeMovesOnlyWhenConsentOrItsSourceChanges) {
    const auto id = save(ann())["id"].dump();
    // A time far in the past makes a change visible even when both saves fall within the same
    // second.
    sql("UPDATE contacts SET consent_at = '2020-01-01 00:00:00' WHERE id = " + id);
    save(with(ann(), {{"id", std::stoll(id)}, {"company", "Other"}}));
    EXPECT_EQ(text_of("SELECT consent_at FROM contacts"), "2020-01-01 00:00:00");
    // The stored form "opt_out" is accepted as well as the label "Opt-out".
    save(with(ann(), {{"id", std::stoll(id)}, {"consent", "opt_out"}}));
    EXPECT_NE(text_of("SELECT consent_at FROM contacts"), "2020-01-01 00:00:00");
}

TEST_F(SaveContact, AnUnknownIdRollsBackTheWholeSave) {
    // The unknown id is not refused by a check of its own: the save gets as far as the list
    // membership, where the foreign key fails, and the sentence names that step.
    EXPECT_EQ(failure(with(ann(), {{"id", 404}})),
              "Unable to add the contact to the list: FOREIGN KEY constraint failed");
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM list_contacts"), "0");
}

TEST_F(SaveContact, VerificationDecidesWhenSwitchedOn) {
    sql("UPDATE settings SET verify_before_import = 1");
    const auto input = records::SaveContactInput::record_spec().read(ann());
    // Builds a checker that gives a fixed verdict for whatever address it receives, so the result
    // does not hang on a real DNS lookup. The inner function copies the two pointers, which stay
    // valid because they point to string literals.
    const auto verdict = [](const char* status, const char* detail) {
        return [=](std::string_view address) {
            return records::EmailCheckResult{std::string(address), status, detail, true, std::nullopt};
        };
    };
    try {
        // An invalid verdict refuses the save, and the checker's detail becomes the end of the
        // sentence shown.
        save_contact(*state_, input, verdict("invalid", "The domain does not publish an MX record."));
        ADD_FAILURE();
    } catch (const commands::UserError& e) {
        EXPECT_EQ(e.sentence(), "This contact could not be added: The domain does not publish an MX record.");
    }
    // The same input is accepted now, so the refused attempt left no contact to count as a
    // duplicate. A risky verdict does not block the save; it is stored with its detail.
    const auto saved = save_contact(*state_, input, verdict("risky", "The DNS lookup was inconclusive: timed out"));
    EXPECT_EQ(saved.verification_status, "risky");
    EXPECT_EQ(saved.verification_detail, "The DNS lookup was inconclusive: timed out");
}

} // namespace
} // namespace quill::contacts
