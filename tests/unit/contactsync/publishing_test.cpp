/*
 * Puts contact rows into a test database with SQL, loads them as LocalContact values and merges
 * them with build_own_snapshot_entries into the program's own snapshot, then checks identity,
 * time, source and data of the resulting entries. The own snapshot lives in the fixture and
 * carries over from one publish to the next, so a second pass is compared with the first. Emptying
 * its entries makes the next pass a first publication again. Peer snapshots are mostly built in
 * memory; the last test has a Python script write one to disk and reads it back.
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "contactsync/publishing.h"
#include "contactsync/snapshot_files.h"
#include "database_command_test.h"
#include "storage/database.h"
#include "sync_fixture.h"

namespace quill::contactsync {
namespace {

// The default time of a publishing pass. It is fixed so that tests can compare updated_at exactly,
// and later passes are written as kNow plus an offset.
constexpr std::int64_t kNow = 1'000'000;

// Helpers around one publishing pass. They open the database anew on each call, so edits made
// through sql() in between are seen, while own_ and peers_ keep their contents until the test
// changes them.
class Publishing : public quill::testing::DatabaseCommandTest {
  protected:
    // A complete, mailable contact; `extra` sets further columns as "column = value" SQL.
    std::int64_t add_contact(const std::string& email, const std::string& extra = "") {
        auto db = storage::open_database(state_->database_path);
        auto insert = db.prepare("INSERT INTO contacts (email, first_name, last_name, consent, consent_source) "
                                 "VALUES (?1, 'Ada', 'Lovelace', 'opt_in', 'test')");
        insert.bind_all(email).run();
        // Read on the same connection straight after the insert, because SQLite keeps the last row
        // id per connection.
        const auto id = db.last_insert_rowid();
        // The text goes into the statement as it stands, so string values need their own quotes.
        // As an UPDATE after the insert it can also replace the defaults above, such as
        // first_name, consent or even email.
        if (!extra.empty()) db.exec("UPDATE contacts SET " + extra + " WHERE id = " + std::to_string(id));
        return id;
    }

    std::vector<LocalContact> locals() {
        auto db = storage::open_database(state_->database_path);
        return load_local_contacts(db);
    }
    // Returns a copy, since the list it searches is gone when the call ends. An unknown id throws,
    // which fails the test at once.
    LocalContact local(std::int64_t id) {
        for (auto& l : locals())
            if (l.local_id == std::to_string(id)) return l;
        throw std::logic_error("no contact " + std::to_string(id));
    }

    // Returns how many entries the pass added or changed: three new rows give 3, and the same rows
    // again give 0.
    std::uint64_t publish(std::int64_t now = kNow) {
        auto db = storage::open_database(state_->database_path);
        return build_own_snapshot_entries(own_, load_local_contacts(db), peers_, load_custom_field_definitions(db),
                                          now);
    }
    // The reference points into own_.entries, so fetch it again after a publish or a clear. Copy a
    // field first if it is to be compared across passes.
    const SnapshotEntry& entry_of(std::int64_t id) const {
        for (const auto& e : own_.entries)
            if (e.local_id == std::to_string(id)) return e;
        throw std::logic_error("no entry");
    }

    // A peer entry for the person of this local contact, unchanged.
    SnapshotEntry peer_entry(const LocalContact& l, const std::string& sync_id, std::int64_t updated_at) {
        // The values follow the member order of SnapshotEntry. The local id is the sync id with a
        // p in front, as in pnine for nine, so it cannot be mistaken for a numeric row id here.
        return {"p" + sync_id, sync_id, "prowlmere", updated_at, l.state, l.contact};
    }
    // Creates the snapshot on first use and afterwards returns the first peer, whichever that is.
    // The reference ends when peers_ is reassigned or grows.
    Snapshot& prowlmere() {
        if (peers_.empty()) peers_.push_back(Snapshot{1, "prowlmere", {}});
        return peers_[0];
    }

    Snapshot own_{1, "quillstone", {}};
    std::vector<Snapshot> peers_;
};

TEST_F(Publishing, FirstPublicationGivesEveryRowANewIdentity) {
    add_contact("a@example.com");
    add_contact("b@example.com", "status = 'deleted'");
    add_contact("c@example.com", "archived_at = ''");
    // Deleted and archived rows are published too, so all three count.
    EXPECT_EQ(publish(), 3u);
    ASSERT_EQ(own_.entries.size(), 3u);
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& e : own_.entries) {
        EXPECT_TRUE(std::regex_match(e.sync_id, uuid)) << e.sync_id;
        EXPECT_EQ(e.source_app, "quillstone");
        EXPECT_EQ(e.updated_at, kNow);
    }
    EXPECT_NE(own_.entries[0].sync_id, own_.entries[1].sync_id);
    EXPECT_EQ(own_.entries[1].state, SnapshotEntryState::deleted);
    EXPECT_EQ(own_.entries[2].state, SnapshotEntryState::archived) << "an empty archived_at still archives";

    // The rows equal what own_ already holds, so the later pass counts nothing and leaves the old
    // time in place.
    EXPECT_EQ(publish(kNow + 5), 0u);
    EXPECT_EQ(own_.entries[0].updated_at, kNow);
}

TEST_F(Publishing, MapsTheRow) {
    // Three definitions: one with usable options, one whose options are not JSON, and one for
    // which the contact below has no value.
    sql("INSERT INTO contact_custom_fields (label, field_key, field_type, options_json) VALUES "
        "('Likes tea', 'tea', 'boolean', '[\"a\"]'), ('Broken', 'broken', 'text', 'not json'), "
        "('Unused', 'unused', 'text', '[]')");
    // The consent has capitals and spaces around it to show that it is normalised to opt_in, while
    // the e-mail keeps its capitals. Of the three custom values, size has no definition.
    const auto id = add_contact("Ada@Example.com", "display_name = 'A L', display_name_custom = 1, phone = '+44 1', "
                                                   "country_code = 'GB', consent = ' Opted_In ', "
                                                   "custom_fields = '{\"tea\": true, \"size\": 42, \"broken\": 1}'");
    const LocalContact l = local(id);
    EXPECT_EQ(l.local_id, std::to_string(id));
    EXPECT_EQ(l.contact.email, "Ada@Example.com");
    EXPECT_EQ(l.contact.display_name, "A L");
    EXPECT_TRUE(l.contact.display_name_custom);
    EXPECT_EQ(l.contact.consent, "opt_in");
    EXPECT_FALSE(l.contact.is_incomplete);
    EXPECT_EQ(l.contact.payment_terms_days, std::nullopt);
    // The three are tea, size and broken. A definition without a value in the row, here unused,
    // adds no variable.
    ASSERT_EQ(l.contact.variables.size(), 3u);
    EXPECT_EQ(l.contact.variables.at("tea"), (SyncVariable{"Likes tea", "boolean", {"a"}, true}));
    // Without a definition the key itself serves as label and the type is text, yet the value
    // stays the number 42.
    EXPECT_EQ(l.contact.variables.at("size"), (SyncVariable{"size", "text", {}, 42}));
    // Options that cannot be parsed become an empty list and do not stop the contact from loading.
    EXPECT_EQ(l.contact.variables.at("broken").options, std::vector<std::string>{});

    sql("UPDATE contacts SET custom_fields = 'not an object'");
    EXPECT_TRUE(local(id).contact.variables.empty());
}

TEST_F(Publishing, StateAndCompleteness) {
    // The columns are SQL for add_contact; the other members are what the loaded contact must
    // show.
    struct Case {
        const char* columns;
        SnapshotEntryState state;
        bool incomplete;
        const char* consent;
    };
    // The rows also fix precedence: deleted wins over an archive date, and unsubscribed turns a
    // stored opt_in into opt_out. An unknown consent word becomes unknown without making the
    // contact incomplete, whereas a blank name or a malformed address does.
    const std::vector<Case> cases{
        {"status = 'subscribed'", SnapshotEntryState::active, false, "opt_in"},
        // Unsubscribed stays active, but no longer consents.
        {"status = 'unsubscribed'", SnapshotEntryState::active, false, "opt_out"},
        {"status = 'deleted', archived_at = '2024-01-01'", SnapshotEntryState::deleted, false, "opt_in"},
        {"archived_at = '2024-01-01'", SnapshotEntryState::archived, false, "opt_in"},
        {"verification_status = 'incomplete'", SnapshotEntryState::active, true, "opt_in"},
        {"first_name = '  '", SnapshotEntryState::active, true, "opt_in"},
        {"last_name = ''", SnapshotEntryState::active, true, "opt_in"},
        {"email = 'not an address'", SnapshotEntryState::active, true, "opt_in"},
        {"consent = 'yes'", SnapshotEntryState::active, false, "unknown"},
    };
    for (const auto& c : cases) {
        // The index, taken from the element's address, gives each row its own e-mail, x0 and
        // upwards. This works only while the loop variable is a reference into cases. Earlier rows
        // stay in the table, hence the lookup by id.
        const auto id = add_contact("x" + std::to_string(&c - cases.data()) + "@example.com", c.columns);
        const LocalContact l = local(id);
        EXPECT_EQ(l.state, c.state) << c.columns;
        EXPECT_EQ(l.contact.is_incomplete, c.incomplete) << c.columns;
        EXPECT_EQ(l.contact.consent, c.consent) << c.columns;
    }
}

TEST_F(Publishing, OnlyChangedContactsArePublishedAgain) {
    const auto a = add_contact("a@example.com");
    const auto b = add_contact("b@example.com");
    publish();
    // Copied as a string, because the next publish may rewrite the entry it comes from.
    const std::string sync_id = entry_of(a).sync_id;
    sql("UPDATE contacts SET company = 'Analytical Engines' WHERE id = " + std::to_string(a));
    EXPECT_EQ(publish(kNow + 10), 1u);
    EXPECT_EQ(entry_of(a).sync_id, sync_id);
    EXPECT_EQ(entry_of(a).updated_at, kNow + 10);
    EXPECT_EQ(entry_of(a).contact.company, "Analytical Engines");
    EXPECT_EQ(entry_of(b).updated_at, kNow);

    // A custom field's new label publishes every contact that holds a value for it.
    sql("INSERT INTO contact_custom_fields (label, field_key, field_type) VALUES ('Size', 'size', 'text')");
    sql("UPDATE contacts SET custom_fields = '{\"size\": \"M\"}' WHERE id = " + std::to_string(b));
    EXPECT_EQ(publish(kNow + 20), 1u);
    // No contact row is touched here. The label is part of the published variable, so the
    // definition alone makes b differ from its last version.
    sql("UPDATE contact_custom_fields SET label = 'Shirt size'");
    EXPECT_EQ(publish(kNow + 30), 1u);
    EXPECT_EQ(entry_of(b).contact.variables.at("size").label, "Shirt size");

    // A row removed by other means turns deleted once, with its old data.
    sql("DELETE FROM contacts WHERE id = " + std::to_string(a));
    // The row can no longer supply data, so the deleted entry takes it from the version in own_,
    // including the company set earlier.
    EXPECT_EQ(publish(kNow + 40), 1u);
    EXPECT_EQ(entry_of(a).state, SnapshotEntryState::deleted);
    EXPECT_EQ(entry_of(a).contact.company, "Analytical Engines");
    EXPECT_EQ(publish(kNow + 50), 0u);
}

TEST_F(Publishing, ALocalChangeAlwaysBeatsTheVersionItReplaces) {
    const auto a = add_contact("a@example.com");
    publish();
    // A peer's clock ran ahead: the version applied here is dated after this pass.
    own_.entries[0].updated_at = kNow + 1'000'000;
    own_.entries[0].source_app = "prowlmere";
    sql("UPDATE contacts SET company = 'Local edit' WHERE id = " + std::to_string(a));
    EXPECT_EQ(publish(kNow + 10), 1u);
    // The new time is one more than the replaced version when the clock is behind it: the old
    // version has 2'000'000 and this pass 1'000'010, so the result is 2'000'001. With the clock's
    // time the edit would look older than what it replaces.
    EXPECT_EQ(entry_of(a).updated_at, kNow + 1'000'001);
    EXPECT_EQ(entry_of(a).source_app, "quillstone");
}

TEST_F(Publishing, KeepsThePeerOnlyFields) {
    const auto a = add_contact("a@example.com");
    publish();
    // Set directly in the own entry, as if taken over from a peer. The loaded row does not supply
    // these values, so a plain comparison would report a difference on each pass.
    own_.entries[0].contact.telegram_username = "@ada";
    own_.entries[0].contact.payment_terms_days = 30;
    EXPECT_EQ(publish(kNow + 10), 0u) << "values only peers keep are no change";
    // A real change rebuilds the entry from the row; the two values must be carried over from the
    // previous version or they would be lost.
    sql("UPDATE contacts SET notes = 'n' WHERE id = " + std::to_string(a));
    EXPECT_EQ(publish(kNow + 20), 1u);
    EXPECT_EQ(entry_of(a).contact.telegram_username, "@ada");
    EXPECT_EQ(entry_of(a).contact.payment_terms_days, 30);
}

TEST_F(Publishing, TakesThePeersIdentityForTheSamePerson) {
    const auto a = add_contact("ada@example.com");
    SnapshotEntry same = peer_entry(local(a), "peer-a", 77);
    same.contact.email = "ADA@example.COM";
    prowlmere().entries.push_back(same);
    // Differs only in the case of the e-mail: not yet the same contact data, so the program's own version.
    EXPECT_EQ(publish(), 1u);
    EXPECT_EQ(entry_of(a).sync_id, "peer-a");
    EXPECT_EQ(entry_of(a).source_app, "quillstone");
    EXPECT_EQ(entry_of(a).updated_at, kNow);

    // With no own entry left, the contact has to look for its identity among the peers again.
    own_.entries.clear();
    prowlmere().entries[0].contact.email = "ada@example.com";
    prowlmere().entries[0].contact.telegram_user_id = "99";
    // Still counted as 1, because the entry is new to own_, even though the version and its time
    // of 77 are the peer's. The extra telegram id does not count as a difference and comes along.
    EXPECT_EQ(publish(), 1u);
    EXPECT_EQ(entry_of(a).sync_id, "peer-a");
    EXPECT_EQ(entry_of(a).source_app, "prowlmere") << "already published unchanged under the peer's identity";
    EXPECT_EQ(entry_of(a).updated_at, 77);
    EXPECT_EQ(entry_of(a).contact.telegram_user_id, "99");
}

TEST_F(Publishing, MatchingRules) {
    // This contact has no e-mail, so a match can rest only on the phone.
    const auto with_phone = add_contact("", "phone = '+44 (20) 7946-0000'");
    const auto office = add_contact("ann@example.com", "phone = '+44 1234'");
    const auto other = add_contact("cy@example.com");
    // The e-mail and phone are those of the peer entry; same says whether it is the person behind
    // local_id.
    struct Case {
        const char* what;
        std::int64_t local_id;
        std::string email, phone;
        bool same;
    };
    // Phones are compared by digits and plus sign, so both spellings in the first row reduce to
    // +442079460000. A phone decides only when at least one side lacks an e-mail: two different
    // addresses sharing a number remain two people.
    const std::vector<Case> cases{
        {"phone digits and plus sign alike", with_phone, "", "+4420 79460000", true},
        {"phone with a peer e-mail, local has none", with_phone, "b@example.com", "+442079460000", true},
        {"a phone with no digit never matches", other, "", "n/a", false},
        {"shared office phone, two addresses", office, "bob@example.com", "+44 1234", false},
        {"shared phone, peer without e-mail", office, "", "+441234", true},
        {"e-mail in another case", other, "CY@example.com", "", true},
        {"e-mail with a space", other, " cy@example.com", "", false},
    };
    for (const auto& c : cases) {
        SnapshotEntry e = peer_entry(local(c.local_id), "s", 1);
        e.contact.email = c.email;
        e.contact.phone = c.phone;
        EXPECT_EQ(is_same_contact(local(c.local_id), e), c.same) << c.what;
        // Cleared for each case, since a contact that already has an own entry would keep the
        // identity from the case before.
        own_.entries.clear();
        prowlmere().entries = {e};
        publish();
        EXPECT_EQ(entry_of(c.local_id).sync_id == "s", c.same) << c.what << " (publishing)";
    }
}

TEST_F(Publishing, NewestMatchingPeerEntryGivesTheIdentity) {
    const auto a = add_contact("a@example.com", "phone = '123'");
    const LocalContact l = local(a);
    prowlmere().entries = {peer_entry(l, "five", 5), peer_entry(l, "nine", 9)};
    SnapshotEntry by_phone = peer_entry(l, "phone-seven", 7);
    // Without an e-mail this entry can match only by phone 123. Its time of 7 lies between the
    // other two, so it must lose to nine.
    by_phone.contact.email = "";
    prowlmere().entries.push_back(by_phone);
    publish();
    EXPECT_EQ(entry_of(a).sync_id, "nine");

    // Of equal times, the later peer's entry.
    own_.entries.clear();
    peers_ = {Snapshot{1, "prowlmere", {peer_entry(l, "first", 9)}},
              Snapshot{1, "corvalen", {peer_entry(l, "second", 9)}}};
    by_phone.updated_at = 9;
    by_phone.sync_id = "by-phone-first";
    // A phone match in the first peer with the same time of 9 must not displace the second peer's
    // entry.
    peers_[0].entries.push_back(by_phone);
    publish();
    EXPECT_EQ(entry_of(a).sync_id, "second");
}

TEST_F(Publishing, ReadsEveryRowAndPassesOnTheDatabaseError) {
    for (int i = 0; i < 3; ++i)
        add_contact("p" + std::to_string(i) + "@example.com");
    EXPECT_EQ(locals().size(), 3u);
    sql("DROP TABLE contacts");
    try {
        locals();
        ADD_FAILURE() << "read";
    } catch (const commands::UserError& e) {
        // Looks only for the database's own words, so the sentence may have other text around
        // them.
        EXPECT_NE(e.sentence().find("no such table"), std::string::npos) << e.sentence();
    }
}

// A sibling product's own writer (Python's json module here) publishes the person first.
TEST_F(Publishing, TakesTheIdentityFromASnapshotASiblingWrote) {
    testing::SharedFolder shared;
    const auto a = add_contact("grace@example.com");
    const auto script = shared.local() / "peer.py";
    // The script leaves out paymentTermsDays and has empty names, so only the e-mail, in other
    // capitals, links this entry to the local contact.
    testing::put_file(script, R"(
import json, os, sys
keys = ["firstName", "lastName", "displayName", "email", "phone", "address", "postalCode", "countryName",
        "countryCode", "company", "jobTitle", "birthday", "language", "languageCode", "currencyCode", "taxNumber",
        "leadSource", "consent", "notes", "telegramUsername", "telegramUserId", "contactType"]
contact = {k: "" for k in keys}
contact.update(email="Grace@Example.com", displayNameCustom=False, isIncomplete=False, variables={})
folder = sys.argv[1]
os.makedirs(folder, mode=0o700, exist_ok=True)
with open(os.path.join(folder, "prowlmere.tmp"), "w") as f:
    json.dump({"version": 1, "appId": "prowlmere", "entries": [{"localId": "g1", "syncId": "grace-at-prowlmere",
               "sourceApp": "prowlmere", "updatedAt": 5, "state": "active", "contact": contact}]}, f)
os.replace(os.path.join(folder, "prowlmere.tmp"), os.path.join(folder, "prowlmere.json"))
)");
    const std::string command =
        "python3 " + script.string() + " " + snapshot_file_path("prowlmere").parent_path().string();
    // The call waits for the script to end, so the renamed file is in place before it is read. A
    // failing script stops the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    peers_ = {read_snapshot("prowlmere")};
    EXPECT_EQ(publish(), 1u);
    EXPECT_EQ(entry_of(a).sync_id, "grace-at-prowlmere");
    // The identity is the peer's, but names and e-mail differ from the row, so the version is the
    // program's own.
    EXPECT_EQ(entry_of(a).source_app, "quillstone");
}

} // namespace
} // namespace quill::contactsync
