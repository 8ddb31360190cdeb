/*
 * Checks how one snapshot entry from a peer is applied to the local contacts: which contact it is
 * matched to, what is written, and what happens to queued mail and custom fields. A test builds an
 * entry from a contact, applies it, and reads the tables back through a separate connection as one
 * joined text. Most tests let the call open the database by path, while the failure test passes an
 * open connection with a transaction around several entries. The last test feeds applied data into
 * the snapshot builder, to show that values shortened by storage do not count as local changes.
 */
#include <string>

#include <gtest/gtest.h>

#include "commands/errors.h"
#include "contactsync/apply_entry.h"
#include "database_command_test.h"
#include "schema_listing.h"
#include "storage/database.h"

namespace quill::contactsync {
namespace {

using quill::testing::query_text;

class ApplyEntry : public quill::testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        // Deliveries refer to campaign 1 and list memberships to list 1, so both rows must exist
        // before a test adds either.
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'L');"
            "INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'C', 'S', 1);");
    }

    // With the default names the contact is complete. Tests blank the last name when they want one
    // that is marked incomplete.
    static SyncContact person(const std::string& email, const std::string& first = "Ada",
                              const std::string& last = "Lovelace") {
        SyncContact c;
        c.first_name = first;
        c.last_name = last;
        c.email = email;
        c.consent = "opt_in";
        return c;
    }
    static SnapshotEntry entry(SyncContact c, SnapshotEntryState state = SnapshotEntryState::active) {
        return {"p1", "s1", "prowlmere", 5, state, std::move(c)};
    }
    // The answer is the local contact's id as text, or the given id (empty if none) when a deleted
    // entry finds nobody.
    std::string apply(const SnapshotEntry& e, std::optional<std::string> local_id = std::nullopt) {
        return apply_incoming_entry(state_->database_path, local_id, e);
    }
    std::string q(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        return query_text(db, query);
    }
    // The consent source is 'test' so that a later "Contact Sync" proves the apply wrote it. The
    // highest id is the row just added.
    std::int64_t add(const std::string& columns, const std::string& values) {
        sql("INSERT INTO contacts (" + columns + ", consent_source) VALUES (" + values + ", 'test')");
        return std::stoll(q("SELECT max(id) FROM contacts"));
    }
};

TEST_F(ApplyEntry, CreatesANewContactWithTheMapping) {
    // The stored address loses its outer spaces but keeps its case; only matching ignores case.
    SyncContact c = person("  Ada@Example.com ");
    c.display_name = "";
    c.last_name = "";
    c.company = "Engines";
    // Values that do not fit are adapted instead of refusing the entry: the future birthday and
    // the three-letter country are stored empty, "usd" becomes "USD", " en " becomes "EN", and
    // 12000 characters of notes are cut to 10000.
    c.birthday = "2999-01-01";
    c.currency_code = "usd";
    c.country_code = "gbr";
    c.language_code = " en ";
    c.notes = std::string(12000, 'n');
    c.telegram_user_id = "99";
    const std::string id = apply(entry(c));
    EXPECT_EQ(q("SELECT email, display_name, birthday, currency, country_code, language_code, length(notes), "
                "consent_source, status, archived_at IS NULL, verification_status, verification_detail FROM contacts "
                "WHERE id = " +
                id),
              "Ada@Example.com|Ada||USD||EN|10000|Contact Sync|subscribed|1|incomplete|"
              "This synchronized contact is incomplete for Quillstone.");
    // A contact created by sync joins no list by itself.
    EXPECT_EQ(q("SELECT count(*) FROM list_contacts"), "0");

    // Without any name or address there is nothing to build a display name from, so a fixed one is
    // used.
    EXPECT_EQ(q("SELECT display_name FROM contacts WHERE id = " + apply(entry(person("", "", "")))), "Unnamed contact");
}

TEST_F(ApplyEntry, FindsTheContactByLocalIdOrByAddressAndPhone) {
    // The deleted contact is added first and so has the lower id. The cleanup in the loop relies
    // on Ann's id being the highest of the two.
    const auto deleted = add("email, first_name, status", "'d@example.com', 'D', 'deleted'");
    const auto ann = add("email, phone", "'ann@example.com', '+44 20 7946 0000'");
    struct Case {
        const char* what;
        std::optional<std::string> local_id;
        std::string email, phone;
        std::string expected; // the id answered; "new" for a contact created
    };
    const std::string d = std::to_string(deleted), a = std::to_string(ann);
    // A usable local id wins, even for a deleted contact; otherwise address and phone are tried
    // among contacts that are not deleted. "+000" before the digits still reads as the same
    // number, while twenty digits exceed a 64-bit integer and count as no id. Phones are compared
    // without spaces, hyphens and parentheses, so "+44(20)7946-0000" becomes "+442079460000" and
    // matches Ann, but dots stay and do not match. A phone alone does not match when the entry
    // carries an address and the stored contact has a different one.
    const std::vector<Case> cases{
        {"a deleted contact by its id", d, "other@example.com", "", d},
        {"an id with a plus and zeros", "+000" + d, "", "", d},
        {"digits and letters are no id", d + "abc", "ANN@example.com ", "", a},
        {"a lone plus is no id", "+", "", "+44 (20) 7946-0000", a},
        {"twenty digits are no id", "12345678901234567890", " ann@EXAMPLE.com", "", a},
        {"an id whose row is gone", "999", "ann@example.com", "", a},
        {"phone with separators", std::nullopt, "", "+44(20)7946-0000", a},
        {"phone with dots", std::nullopt, "", "+44.20.7946.0000", "new"},
        {"non-ASCII case differs", std::nullopt, "ÄNN@example.com", "", "new"},
        {"spaces only and ()", std::nullopt, "   ", "()", "new"},
        {"a deleted contact is no match", std::nullopt, "d@example.com", "", "new"},
        {"a shared phone with another address", std::nullopt, "bob@example.com", "+44 20 7946 0000", "new"},
    };
    for (const auto& c : cases) {
        // A created contact is recognised by an id above every id present before the call.
        const auto before = q("SELECT max(id) FROM contacts");
        SyncContact incoming = person(c.email);
        incoming.phone = c.phone;
        const std::string id = apply(entry(incoming), c.local_id);
        if (c.expected == "new")
            EXPECT_GT(std::stoll(id), std::stoll(before)) << c.what;
        else
            EXPECT_EQ(id, c.expected) << c.what;
        // Put the two stored contacts back as they were, so the next case finds the same rows.
        sql("UPDATE contacts SET email = 'ann@example.com', phone = '+44 20 7946 0000' WHERE id = " + a);
        // The status is set again because applying an active entry to a deleted contact revives
        // it.
        sql("UPDATE contacts SET email = 'd@example.com', status = 'deleted' WHERE id = " + d);
        // Removes what a "new" case created; otherwise a later case could match that contact.
        sql("DELETE FROM contacts WHERE id > " + a);
    }
}

TEST_F(ApplyEntry, AnAddressMatchWinsOverAPhoneMatch) {
    const auto by_email = add("email, updated_at", "'ann@example.com', '2020-01-01 00:00:00'");
    // This contact has a blank address and the same phone, so it would qualify as a phone match,
    // and it was updated later. The older contact still wins, because the address is tried first.
    add("email, phone, updated_at", "'', '123', '2030-01-01 00:00:00'");
    SyncContact c = person("ann@example.com");
    c.phone = "123";
    EXPECT_EQ(apply(entry(c)), std::to_string(by_email));

    // Of two contacts with the address, the later updated one.
    const auto newer = add("email, updated_at", "'ANN@example.com', '2031-01-01 00:00:00'");
    EXPECT_EQ(apply(entry(person("ann@example.com"))), std::to_string(newer));
}

TEST_F(ApplyEntry, TheMatchLooksUpIndexesNeverScans) {
    auto db = storage::open_database(state_->database_path);
    // SQLite names the chosen index in the plan text. An index on an expression is used only when
    // the query contains that same expression, so these texts must change together with the index
    // definitions.
    const auto plan = [&](const std::string& query) { return query_text(db, "EXPLAIN QUERY PLAN " + query); };
    EXPECT_NE(plan("SELECT id FROM contacts WHERE lower(trim(email)) = 'a' AND status <> 'deleted' "
                   "ORDER BY updated_at DESC, id DESC LIMIT 1")
                  .find("idx_contacts_email_normalized"),
              std::string::npos);
    // With 0 in the last condition, only contacts with a blank address pass, the form needed when
    // the incoming entry has an address of its own.
    EXPECT_NE(plan("SELECT id FROM contacts WHERE replace(replace(replace(replace(phone, ' ', ''), '-', ''), '(', ''), "
                   "')', '') = '1' AND status <> 'deleted' AND (0 OR trim(email) = '') "
                   "ORDER BY updated_at DESC, id DESC LIMIT 1")
                  .find("idx_contacts_phone_key"),
              std::string::npos);
}

TEST_F(ApplyEntry, UpdatesEveryMappedColumnAndTheStates) {
    // The row starts with values the entry does not carry, to tell what is overwritten from what
    // is kept.
    const auto id = add("email, first_name, last_name, company, status, verification_status, custom_fields",
                        "'ann@example.com', 'Ann', 'Lee', 'Old Co', 'unsubscribed', 'invalid', '{\"a\":1,\"b\":2}'");
    const std::string i = std::to_string(id);
    // A last name of spaces is stored empty and makes the contact incomplete.
    SyncContact c = person("ann@example.com", "Ann", "   ");
    c.variables["b"] = {"B", "text", {}, 3};
    apply(entry(c));
    // The empty company overwrites 'Old Co' and the custom fields are replaced as a whole, so "a"
    // is gone and "b" turns from 2 into 3. The status 'unsubscribed' survives, since an active
    // entry only undoes a deletion.
    EXPECT_EQ(q("SELECT company, status, last_name, verification_status, custom_fields FROM contacts WHERE id = " + i),
              "|unsubscribed||incomplete|{\"b\":3}");
    // With the last name back, the check returns to unknown instead of the earlier 'invalid', and
    // the detail is cleared.
    apply(entry(person("ann@example.com", "Ann", "Lee")));
    EXPECT_EQ(q("SELECT verification_status, verification_detail FROM contacts WHERE id = " + i), "unknown|");

    // The old date lets the next check tell a newly written archive time from one left alone.
    sql("UPDATE contacts SET archived_at = '2000-01-01 00:00:00' WHERE id = " + i);
    apply(entry(person("ann@example.com", "Ann", "Lee"), SnapshotEntryState::archived));
    EXPECT_EQ(q("SELECT archived_at > '2020' FROM contacts WHERE id = " + i), "1") << "archived again, now";
    apply(entry(person("ann@example.com", "Ann", "Lee")));
    EXPECT_EQ(q("SELECT archived_at IS NULL FROM contacts WHERE id = " + i), "1");
}

TEST_F(ApplyEntry, DeletingStopsQueuedMailAndLeavesTheLists) {
    const auto id = add("email", "'ann@example.com'");
    const std::string i = std::to_string(id);
    // Each delivery belongs to its own campaign, so ordering by campaign_id below lists the four
    // states in the order inserted here.
    sql("INSERT INTO campaigns (id, name, subject, list_id) VALUES (2, 'C2', 'S', 1), (3, 'C3', 'S', 1), "
        "(4, 'C4', 'S', 1);"
        "INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, " +
        i + ", 'pending'), (2, " + i + ", 'retrying'), (3, " + i + ", 'sending'), (4, " + i +
        ", 'successful');"
        "INSERT INTO list_contacts (list_id, contact_id) VALUES (1, " +
        i + ")");
    EXPECT_EQ(apply(entry(person("ann@example.com"), SnapshotEntryState::deleted)), i);
    // Only mail still waiting, pending or retrying, is suppressed. A delivery already being sent
    // or finished keeps its status and its empty response.
    EXPECT_EQ(q("SELECT group_concat(status || ':' || provider_response, ',') FROM (SELECT * FROM deliveries ORDER "
                "BY campaign_id)"),
              "suppressed:Contact deleted before delivery,suppressed:Contact deleted before delivery,sending:,"
              "successful:");
    EXPECT_EQ(q("SELECT count(*) FROM list_contacts"), "0");
    EXPECT_EQ(q("SELECT status FROM contacts WHERE id = " + i), "deleted");

    // A deleted entry that finds no contact changes nothing.
    EXPECT_EQ(apply(entry(person("nobody@example.com"), SnapshotEntryState::deleted), "abc"), "abc");
    EXPECT_EQ(apply(entry(person("nobody@example.com"), SnapshotEntryState::deleted)), "");
    EXPECT_EQ(q("SELECT count(*) FROM contacts"), "1");
}

TEST_F(ApplyEntry, ConsentChangesStopMailAndRecordTheirSource) {
    const auto id = add("email, first_name, last_name, consent, consent_at",
                        "'ann@example.com', 'Ann', 'Lee', 'opt_in', '2000-01-01 00:00:00'");
    const std::string i = std::to_string(id);
    sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, " + i + ", 'pending')");
    // The consent is the same opt_in, so its source and its time from 2000 must stay; rewriting
    // them would lose when and how consent was given.
    SyncContact same = person("ann@example.com", "Ann", "Lee");
    apply(entry(same));
    EXPECT_EQ(q("SELECT consent_source, consent_at FROM contacts WHERE id = " + i), "test|2000-01-01 00:00:00");
    SyncContact out = same;
    // "Unsubscribed" is taken as opt_out. Only the consent columns change, while the contact's
    // status stays subscribed.
    out.consent = "Unsubscribed";
    apply(entry(out));
    EXPECT_EQ(q("SELECT consent, consent_source, consent_at > '2020', status FROM contacts WHERE id = " + i),
              "opt_out|Contact Sync|1|subscribed");
    // The pending delivery is stopped in the same apply, with a different reason from the one used
    // for deletion.
    EXPECT_EQ(q("SELECT status, provider_response, error_category FROM deliveries"),
              "suppressed|Contact became ineligible before delivery|contact_ineligible");
}

TEST_F(ApplyEntry, DefinesCustomFieldsUnderTheirNormalisedKeys) {
    // An archived definition whose key differs from the incoming "shirt size" in case and
    // separator.
    sql("INSERT INTO contact_custom_fields (label, field_key, field_type, archived_at) "
        "VALUES ('Kept', 'Shirt_Size', 'number', '2024-01-01')");
    SyncContact c = person("ann@example.com");
    // The key normalises to two_words, which also serves as the label because the given label is
    // empty. The type "Date" is stored as text.
    c.variables[" Two Words!! "] = {"", "Date", {"x", "y"}, "v1"};
    // Nothing is left of this key after normalising, so no definition is made, but the value is
    // still stored under the raw key.
    c.variables["---"] = {"Dashes", "text", {}, 2};
    // This finds Shirt_Size, so the value goes under the existing spelling. The definition keeps
    // its label, its number type and its archived state.
    c.variables["shirt size"] = {"Size", "single_select", {"S"}, "M"};
    const std::string id = apply(entry(c));
    EXPECT_EQ(q("SELECT group_concat(field_key || ':' || label || ':' || field_type || ':' || options_json || ':' || "
                "(archived_at IS NOT NULL), ' ') FROM (SELECT * FROM contact_custom_fields ORDER BY id)"),
              "Shirt_Size:Kept:number:[]:1 two_words:two_words:text:[\"x\",\"y\"]:0");
    EXPECT_EQ(q("SELECT custom_fields FROM contacts WHERE id = " + id),
              R"({"---":2,"Shirt_Size":"M","two_words":"v1"})");
}

TEST_F(ApplyEntry, AFailingEntryLeavesNothingAndTheOthersStay) {
    // Makes storing the custom field fail, so that the entry breaks on something other than the
    // contact row itself.
    sql("CREATE TRIGGER refuse_field BEFORE INSERT ON contact_custom_fields WHEN NEW.field_key = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto id = add("email, company", "'ann@example.com', 'Old Co'");
    // The entry matches Ann and would change her company, opt her out and stop her pending
    // delivery. All three must be undone when its field is refused.
    SyncContact bad = person("ann@example.com");
    bad.company = "New Co";
    bad.consent = "opt_out";
    bad.variables["bad"] = {"Bad", "text", {}, 1};
    sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, " + std::to_string(id) + ", 'pending')");

    auto db = storage::open_database(state_->database_path);
    // One transaction covers several entries, so a failed entry has to be undone on its own
    // without ending the transaction or losing the entries before it.
    storage::Transaction tx(db);
    std::vector<std::string> answers;
    std::string failure;
    for (int n = 1; n <= 5; ++n) {
        try {
            // The third entry is the failing one, and the loop stops there, so p4 and p5 are never
            // tried.
            answers.push_back(apply_incoming_entry(
                db, std::nullopt, entry(n == 3 ? bad : person("p" + std::to_string(n) + "@example.com"))));
        } catch (const commands::UserError& e) {
            failure = e.sentence();
            break;
        }
    }
    // The commit comes after the failure and must keep just p1 and p2.
    tx.commit();
    EXPECT_EQ(failure, "refused");
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(q("SELECT group_concat(email, ' ') FROM contacts"), "ann@example.com p1@example.com p2@example.com");
    EXPECT_EQ(q("SELECT company FROM contacts WHERE id = " + std::to_string(id)), "Old Co");
    EXPECT_EQ(q("SELECT status FROM deliveries"), "pending");
}

TEST_F(ApplyEntry, WhatStoringOnlyCutIsNeverPublishedBack) {
    SyncContact c = person("grace@example.com", "Grace", "Hopper");
    // The notes, birthday and country below are each changed by storing, so the local row differs
    // from the entry it came from.
    c.notes = std::string(12000, 'n');
    c.birthday = "2999-12-31";
    c.country_code = "usa";
    c.variables["Rank Title"] = {"Rank", "Odd", {}, "Rear admiral"};
    c.payment_terms_days = 30;
    SnapshotEntry applied = entry(c);
    // The entry must carry the local id, since that ties the snapshot entry to the stored contact
    // when the local contacts are compared with it.
    applied.local_id = apply(applied);
    applied.updated_at = 4242;

    Snapshot own{1, "quillstone", {applied}};
    // The builder may update the snapshot it is given. A second pass shows that the first left
    // nothing behind that would now look like a change.
    for (int pass = 0; pass < 2; ++pass) {
        auto db = storage::open_database(state_->database_path);
        EXPECT_EQ(build_own_snapshot_entries(own, load_local_contacts(db), {}, load_custom_field_definitions(db), 9999),
                  0u)
            << "pass " << pass;
    }
    // A change would have stamped 9999, the time passed to the builder. A false stamp would make
    // the shortened copy look newer than the peer's full one.
    EXPECT_EQ(own.entries[0].updated_at, 4242);
    EXPECT_EQ(own.entries[0].contact.notes.size(), 12000u) << "the peer's fuller data stays in the snapshot";

    // A real local change is still published.
    sql("UPDATE contacts SET company = 'Navy' WHERE id = " + applied.local_id);
    auto db = storage::open_database(state_->database_path);
    EXPECT_EQ(build_own_snapshot_entries(own, load_local_contacts(db), {}, load_custom_field_definitions(db), 9999),
              1u);
    // The edit to the company must not drop a value that came only from the peer.
    EXPECT_EQ(own.entries[0].contact.payment_terms_days, 30);
}

} // namespace
} // namespace quill::contactsync
