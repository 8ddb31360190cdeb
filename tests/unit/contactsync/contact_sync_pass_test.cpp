/*
 * Checks whole sync passes between the local database and snapshot files in a shared folder. A
 * test connects one or more peers, writes their snapshot files, runs a pass, and compares its five
 * counts, the contacts, the own snapshot and the recorded time. An automatic pass in manual mode
 * only publishes local contacts, while a requested pass, or any pass in live mode, also applies
 * the peers' entries. Further tests cover what a pass may skip when nothing changed, what remains
 * after a failure, and how passes take turns with each other and with changes to the preferences.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/errors.h"
#include "contacts/follow_ups.h"
#include "contactsync/commands.h"
#include "contactsync/contact_sync_pass.h"
#include "contactsync/publish_record.h"
#include "contactsync/publishing.h"
#include "contactsync/snapshot_files.h"
#include "contactsync/sync_json.h"
#include "contactsync/sync_settings.h"
#include "database_command_test.h"
#include "schema_listing.h"
#include "storage/database.h"
#include "sync_fixture.h"

namespace quill::contactsync {
namespace {

using quill::testing::query_text;

class ContactSyncPass : public quill::testing::DatabaseCommandTest {
  protected:
    // A peer's snapshot takes part only after this; writing its file alone is not enough.
    void connect(const std::string& key) { write_connection_setting("quillstone", key, {true}); }
    // Reads the preferences first so that only the mode changes and a recorded sync time is kept.
    void set_mode(ContactSyncMode mode) {
        Preferences p = read_contact_sync_preferences();
        p.mode = mode;
        write_contact_sync_preferences(settings_file_path(), p);
    }
    std::int64_t add_contact(const std::string& email, const std::string& status = "subscribed") {
        sql("INSERT INTO contacts (email, first_name, last_name, consent, consent_source, status) VALUES ('" + email +
            "', 'Ada', 'Lovelace', 'opt_in', 'test', '" + status + "')");
        return std::stoll(q("SELECT max(id) FROM contacts"));
    }
    std::string q(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        return query_text(db, query);
    }
    records::ContactSyncRunResult pass(bool automatic) { return run_contact_sync(state_->database_path, automatic); }
    std::string failure(bool automatic) {
        try {
            pass(automatic);
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        // Not a possible error sentence, so a pass that unexpectedly succeeds fails the comparison
        // with a clear text.
        return "<no failure>";
    }
    // The order is published, applied, archived, deleted, skipped, so "0 1 0 0 2" means one
    // applied and two skipped.
    static std::string counts(const records::ContactSyncRunResult& r) {
        return std::to_string(r.published.value) + " " + std::to_string(r.applied.value) + " " +
               std::to_string(r.archived.value) + " " + std::to_string(r.deleted.value) + " " +
               std::to_string(r.skipped.value);
    }

    // The sync id is the identity shared between programs, and updated_at decides which version of
    // it wins.
    static SnapshotEntry peer_entry(const std::string& sync_id, const std::string& email, std::int64_t updated_at,
                                    const std::string& app = "prowlmere",
                                    SnapshotEntryState state = SnapshotEntryState::active) {
        SnapshotEntry e{"p-" + sync_id, sync_id, app, updated_at, state, {}};
        e.contact.first_name = "Peer";
        e.contact.last_name = "Person";
        e.contact.email = email;
        e.contact.consent = "opt_in";
        return e;
    }
    // Replaces the peer's whole snapshot, so entries written earlier are gone unless passed again.
    void write_peer(const std::string& key, std::vector<SnapshotEntry> entries) {
        Snapshot s{1, key, std::move(entries)};
        testing::put_file(snapshot_file_path(key), snapshot_text(s));
    }
    // Tests compare the inode number to see whether a file was replaced by a new one, which equal
    // contents would not show.
    static struct stat stat_of(const std::filesystem::path& p) {
        struct stat info {};
        ::stat(p.c_str(), &info);
        return info;
    }

    testing::SharedFolder shared_;
};

TEST_F(ContactSyncPass, WithoutAConnectedPeerNothingIsWritten) {
    add_contact("a@example.com");
    const auto r = pass(false);
    EXPECT_EQ(counts(r), "0 0 0 0 0");
    EXPECT_GT(r.completed_at, 0);
    EXPECT_FALSE(std::filesystem::exists(snapshot_file_path("quillstone")));
    // Even the time of the sync is not recorded, although the answer carries a completion time.
    EXPECT_FALSE(std::filesystem::exists(settings_file_path()));
}

TEST_F(ContactSyncPass, AutomaticPassesInManualModeOnlyPublish) {
    connect("prowlmere");
    add_contact("a@example.com");
    add_contact("b@example.com", "deleted");
    write_peer("prowlmere", {peer_entry("peer-1", "new@example.com", 10)});
    // The deleted contact is published too, so that peers learn of the deletion. The peer's entry
    // is left alone.
    EXPECT_EQ(counts(pass(true)), "2 0 0 0 0");
    EXPECT_EQ(read_snapshot("quillstone").entries.size(), 2u);
    // A pass that only publishes does not count as a sync.
    EXPECT_EQ(read_contact_sync_preferences().last_sync_at, std::nullopt);
    EXPECT_EQ(q("SELECT count(*) FROM contacts"), "2");

    const auto before = stat_of(snapshot_file_path("quillstone"));
    EXPECT_EQ(counts(pass(true)), "0 0 0 0 0");
    EXPECT_EQ(stat_of(snapshot_file_path("quillstone")).st_ino, before.st_ino) << "not rewritten";

    // "Sync now" takes the peer's contacts in.
    const auto r = pass(false);
    // The peer's contact is applied and the two identities already in the own snapshot are
    // skipped.
    EXPECT_EQ(counts(r), "0 1 0 0 2");
    EXPECT_EQ(read_contact_sync_preferences().last_sync_at, r.completed_at);
    EXPECT_EQ(q("SELECT count(*) FROM contacts WHERE email = 'new@example.com'"), "1");
    const Snapshot own = read_snapshot("quillstone");
    // The applied peer entry is recorded in the own snapshot beside the two local contacts, which
    // is how a later pass knows it has been taken in.
    ASSERT_EQ(own.entries.size(), 3u);
    EXPECT_TRUE(std::is_sorted(own.entries.begin(), own.entries.end(),
                               [](const auto& a, const auto& b) { return a.sync_id < b.sync_id; }));

    // Nothing new: every identity is skipped; the time is recorded, and the own file, already holding these
    // bytes, is not replaced.
    const auto own_before = stat_of(snapshot_file_path("quillstone"));
    const auto second = pass(false);
    EXPECT_EQ(counts(second), "0 0 0 0 3");
    EXPECT_EQ(read_contact_sync_preferences().last_sync_at, second.completed_at);
    EXPECT_EQ(stat_of(snapshot_file_path("quillstone")).st_ino, own_before.st_ino);
}

TEST_F(ContactSyncPass, AnAutomaticManualPassWithUnchangedInputsAnswersWithoutReading) {
    connect("prowlmere");
    add_contact("a@example.com");
    write_peer("prowlmere", {peer_entry("peer-1", "new@example.com", 10)});
    EXPECT_EQ(counts(pass(true)), "1 0 0 0 0");
    // Nothing changed since the previous pass, so this one can answer from what it remembers.
    EXPECT_EQ(counts(pass(true)), "0 0 0 0 0");
    // A contact committed by another connection changes the database's counter: the next pass publishes it.
    add_contact("b@example.com");
    EXPECT_EQ(counts(pass(true)), "1 0 0 0 0");
    EXPECT_EQ(counts(pass(true)), "0 0 0 0 0");

    // The peer's bytes spoiled in place with size and time kept: only a pass that reads the file sees it.
    const auto path = snapshot_file_path("prowlmere");
    // The times are taken before the edit so they can be put back afterwards.
    const struct stat before = stat_of(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the first byte without changing the length.
        file.put('x');
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The zero counts prove the spoiled file was not read, yet the answer still has a completion
    // time of its own.
    const auto quick = pass(true);
    EXPECT_EQ(counts(quick), "0 0 0 0 0");
    EXPECT_GT(quick.completed_at, 0);
    EXPECT_TRUE(failure(false).starts_with("Contact Sync data is invalid: ")) << "Sync now always reads";
    // The failed pass in between must clear what was remembered; otherwise this automatic pass
    // would again answer zeros.
    EXPECT_TRUE(failure(true).starts_with("Contact Sync data is invalid: ")) << "a failed pass is not remembered";
}

TEST_F(ContactSyncPass, LiveModeExchangesOnEveryPass) {
    connect("prowlmere");
    set_mode(ContactSyncMode::live);
    EXPECT_EQ(counts(pass(true)), "0 0 0 0 0") << "a peer without a snapshot contributes nothing";
    write_peer("prowlmere", {peer_entry("peer-1", "new@example.com", 10)});
    // The same automatic pass would only publish in manual mode; here it applies the peer's
    // contact.
    EXPECT_EQ(counts(pass(true)), "0 1 0 0 0");
    // Our own entry re-published unchanged by the peer is the program's own version.
    Snapshot own = read_snapshot("quillstone");
    write_peer("prowlmere", own.entries);
    EXPECT_EQ(counts(pass(true)), "0 0 0 0 1");
}

TEST_F(ContactSyncPass, TheNewestVersionWins) {
    connect("prowlmere");
    connect("corvalen");
    write_peer("prowlmere", {peer_entry("s", "p@example.com", 100)});
    write_peer("corvalen", {peer_entry("s", "c@example.com", 200, "corvalen")});
    // Both peers hold identity "s", and only the version stamped 200 is applied, so it counts
    // once.
    EXPECT_EQ(counts(pass(false)), "0 1 0 0 0");
    EXPECT_EQ(q("SELECT email FROM contacts"), "c@example.com");

    sql("DELETE FROM contacts");
    // Without the own snapshot and the contacts, no earlier version can take part in the tie.
    std::filesystem::remove(snapshot_file_path("quillstone"));
    write_peer("prowlmere", {peer_entry("t", "p@example.com", 300)});
    write_peer("corvalen", {peer_entry("t", "c@example.com", 300, "corvalen")});
    pass(false);
    EXPECT_EQ(q("SELECT email FROM contacts"), "p@example.com") << "a tie goes to the greater product key";
}

TEST_F(ContactSyncPass, APeerClockFarAheadTakesNoPart) {
    connect("prowlmere");
    // Twice the allowed lead is clearly beyond the limit, even though the clock moves on before
    // the pass runs. INT64_MAX covers the end of the range, where adding anything would overflow.
    const auto far = unix_millis_now() + 2 * kMaxFutureMillis;
    write_peer("prowlmere",
               {peer_entry("s", "future@example.com", far), peer_entry("u", "max@example.com", INT64_MAX)});
    // Such entries are left out altogether and do not even count as skipped.
    EXPECT_EQ(counts(pass(false)), "0 0 0 0 0");
    EXPECT_EQ(q("SELECT count(*) FROM contacts"), "0");
}

TEST_F(ContactSyncPass, ADeletedEntryForAnUnknownIdentityIsRecorded) {
    connect("prowlmere");
    write_peer("prowlmere", {peer_entry("gone", "gone@example.com", 10, "prowlmere", SnapshotEntryState::deleted)});
    // There is no local contact to delete, but the entry counts as deleted and goes into the own
    // snapshot with an empty local id, so the next pass knows the identity.
    EXPECT_EQ(counts(pass(false)), "0 0 0 1 0");
    const Snapshot own = read_snapshot("quillstone");
    ASSERT_EQ(own.entries.size(), 1u);
    EXPECT_EQ(own.entries[0].local_id, "");
    EXPECT_EQ(own.entries[0].state, SnapshotEntryState::deleted);
}

TEST_F(ContactSyncPass, AnInvalidPeerSnapshotStopsEveryPassBeforePublishing) {
    connect("prowlmere");
    add_contact("a@example.com");
    testing::put_file(snapshot_file_path("prowlmere"), "{\"version\": 1,");
    EXPECT_TRUE(failure(true).starts_with("Contact Sync data is invalid: "));
    EXPECT_TRUE(failure(false).starts_with("Contact Sync data is invalid: "));
    // The peers are read before anything is written, so the new local contact stays unpublished
    // until the peer file is valid.
    EXPECT_FALSE(std::filesystem::exists(snapshot_file_path("quillstone")));
    // The lock was released: the next pass runs once the file is whole.
    write_peer("prowlmere", {});
    EXPECT_EQ(counts(pass(true)), "1 0 0 0 0");
}

// A publishing pass that trusts the record of what it wrote last still reads what changed since: a peer that
// turned invalid, an own snapshot written by another hand, a record that is broken.
TEST_F(ContactSyncPass, APublishingPassOverItsRecordStillSeesWhatChangedSince) {
    connect("prowlmere");
    const std::int64_t ada = add_contact("a@example.com");
    add_contact("b@example.com");
    write_peer("prowlmere", {});
    EXPECT_EQ(counts(pass(true)), "2 0 0 0 0");
    const auto own_path = snapshot_file_path("quillstone");
    const auto record_path = publish_record_path(state_->database_path);
    // The record file is written by the publishing pass; the rest of the test spoils what it
    // describes.
    ASSERT_TRUE(std::filesystem::exists(record_path));

    // A local change waits to be published while the peer is invalid. It must not go out now, nor
    // be forgotten, which the count of 1 after the repair shows.
    sql("UPDATE contacts SET company = 'Edited' WHERE id = " + std::to_string(ada));
    const std::string before = testing::file_text(own_path);
    testing::put_file(snapshot_file_path("prowlmere"), "{\"version\": 1,");
    EXPECT_TRUE(failure(true).starts_with("Contact Sync data is invalid: "));
    EXPECT_EQ(testing::file_text(own_path), before) << "nothing is published beside an invalid peer";
    write_peer("prowlmere", {});
    EXPECT_EQ(counts(pass(true)), "1 0 0 0 0");
    EXPECT_EQ(read_snapshot("quillstone").entries[0].contact.company, "Edited");

    // Another writer leaves the own snapshot without the second entry: it is published again.
    Snapshot own = read_snapshot("quillstone");
    // The database has not changed since the last pass, so only looking at the own snapshot file
    // itself can show that an entry is missing.
    own.entries.pop_back();
    testing::put_file(own_path, snapshot_text(own));
    EXPECT_EQ(counts(pass(true)), "1 0 0 0 0");
    EXPECT_EQ(read_snapshot("quillstone").entries.size(), 2u);

    // A record cut short or spoilt is not used.
    for (const std::string spoil : {"truncate", "flip"}) {
        SCOPED_TRACE(spoil);
        std::string bytes = testing::file_text(record_path);
        if (spoil == "truncate")
            bytes.resize(bytes.size() / 2);
        else
            bytes[bytes.size() / 2] ^= 0x20;
        testing::put_file(record_path, bytes);
        // Each round makes one real change, so the count of 1 shows both that the change was found
        // and that the other contact was not published again.
        sql("UPDATE contacts SET company = '" + spoil + "' WHERE id = " + std::to_string(ada));
        EXPECT_EQ(counts(pass(true)), "1 0 0 0 0");
        EXPECT_EQ(read_snapshot("quillstone").entries[0].contact.company, spoil);
    }
}

TEST_F(ContactSyncPass, AnInvalidPeerIsAnsweredBeforeAContactsTableThatCannotBeRead) {
    connect("prowlmere");
    testing::put_file(snapshot_file_path("prowlmere"), "{\"version\": 1,");
    // Now both inputs are unusable, and the sentence shows which is checked first. With a valid
    // peer the failure names the contacts table instead.
    sql("ALTER TABLE contacts RENAME TO contacts_elsewhere");
    EXPECT_TRUE(failure(false).starts_with("Contact Sync data is invalid: "));
    write_peer("prowlmere", {});
    EXPECT_NE(failure(false).find("contacts"), std::string::npos);
}

TEST_F(ContactSyncPass, AFullPassWithNothingNewStillOrdersTheOwnSnapshot) {
    connect("prowlmere");
    for (const char* email : {"a@example.com", "b@example.com", "c@example.com"})
        add_contact(email);
    write_peer("prowlmere", {});
    EXPECT_EQ(counts(pass(true)), "3 0 0 0 0");
    // The same entries, written in descending syncId order as another writer might have left them.
    Snapshot own = read_snapshot("quillstone");
    std::sort(own.entries.begin(), own.entries.end(),
              [](const auto& a, const auto& b) { return a.sync_id > b.sync_id; });
    testing::put_file(snapshot_file_path("quillstone"), snapshot_text(own));

    // All three identities are skipped, yet the file is still rewritten in ascending order.
    // Comparing entries one by one would not notice the wrong order.
    EXPECT_EQ(counts(pass(false)), "0 0 0 0 3");
    const Snapshot after = read_snapshot("quillstone");
    ASSERT_EQ(after.entries.size(), 3u);
    EXPECT_TRUE(std::is_sorted(after.entries.begin(), after.entries.end(),
                               [](const auto& a, const auto& b) { return a.sync_id < b.sync_id; }));
}

TEST_F(ContactSyncPass, AFailingApplyKeepsTheEntriesBeforeIt) {
    connect("prowlmere");
    // Refuses the third of five entries, so there are entries both before and after the failure.
    sql("CREATE TRIGGER refuse_third BEFORE INSERT ON contacts WHEN NEW.email = 'c@example.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The refused entry defines a field before its contact is refused: nothing of it stays.
    auto refused = peer_entry("3", "c@example.com", 10);
    refused.contact.variables["tier"] = {"Tier", "text", {}, "Gold"};
    write_peer("prowlmere", {peer_entry("1", "a@example.com", 10), peer_entry("2", "b@example.com", 10), refused,
                             peer_entry("4", "d@example.com", 10), peer_entry("5", "e@example.com", 10)});
    EXPECT_EQ(failure(false), "refused");
    EXPECT_EQ(q("SELECT group_concat(email, ' ') FROM contacts"), "a@example.com b@example.com");
    // The entry's field and contact are undone together, so the refused contact leaves no "tier"
    // definition behind.
    EXPECT_EQ(q("SELECT count(*) FROM contact_custom_fields"), "0");
    const Snapshot own = read_snapshot("quillstone");
    ASSERT_EQ(own.entries.size(), 2u) << "the applied entries are recorded";
    // Joining the ids checks in one comparison that exactly entries 1 and 2 are there, in that
    // order.
    EXPECT_EQ(own.entries[0].sync_id + own.entries[1].sync_id, "12");
    // The time is recorded only when a pass completes.
    EXPECT_EQ(read_contact_sync_preferences().last_sync_at, std::nullopt);
}

TEST_F(ContactSyncPass, AFailedPassNeverAppliesAnEntryTwice) {
    connect("prowlmere");
    auto unnamed = peer_entry("1", "", 10);
    // With no name, address or phone this contact cannot be found again by matching. Only its
    // recorded identity keeps a repeated pass from creating a second copy.
    unnamed.contact.first_name = unnamed.contact.last_name = "";
    write_peer("prowlmere", {unnamed, peer_entry("2", "b@example.com", 10), peer_entry("3", "c@example.com", 10),
                             peer_entry("4", "d@example.com", 10), peer_entry("5", "e@example.com", 10),
                             peer_entry("6", "f@example.com", 10)});
    sql("CREATE TRIGGER refuse_one BEFORE INSERT ON contacts WHEN NEW.email = 'e@example.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The fifth entry is refused after four were applied, and the own snapshot must remember those
    // four.
    EXPECT_EQ(failure(false), "refused");
    EXPECT_EQ(failure(false), "refused") << "a second failure adds nothing either";
    sql("DROP TRIGGER refuse_one");
    // Entries 1 to 4 are already recorded and are skipped, and only 5 and 6 are applied.
    EXPECT_EQ(counts(pass(false)), "0 2 0 0 4");
    EXPECT_EQ(counts(pass(false)), "0 0 0 0 6");
    EXPECT_EQ(q("SELECT count(*) FROM contacts WHERE display_name = 'Unnamed contact'"), "1");
    EXPECT_EQ(q("SELECT count(*) FROM contacts"), "6");
    const Snapshot own = read_snapshot("quillstone");
    ASSERT_EQ(own.entries.size(), 6u) << "each published once";
    for (std::size_t i = 0; i < own.entries.size(); ++i)
        EXPECT_EQ(own.entries[i].sync_id, std::to_string(i + 1));
}

TEST_F(ContactSyncPass, TwoPassesAtOnceRunOneAfterTheOther) {
    connect("prowlmere");
    add_contact("a@example.com");
    // Holding the lock keeps either pass from finishing before both have been started.
    std::unique_lock held(contacts::contact_sync_lock());
    auto first = std::async(std::launch::async, [&] { return pass(true); });
    auto second = std::async(std::launch::async, [&] { return pass(true); });
    // Gives both threads time to reach the lock; the result does not depend on which one gets it
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.unlock();
    const auto a = first.get(), b = second.get();
    // The sum is checked because either pass may be the one that publishes. If they overlapped,
    // both could publish the same contact.
    EXPECT_EQ(a.published.value + b.published.value, 1u) << "one published, the other found nothing new";
}

TEST_F(ContactSyncPass, AModeChosenDuringAPassIsKept) {
    connect("prowlmere");
    // Stops the pass at the point where it records its time, while the rest of it can run.
    std::unique_lock held(preferences_lock());
    auto running = std::async(std::launch::async, [&] { return pass(false); });
    // The pass is now waiting to record its time; the user chooses "live" meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Written directly while the test holds the lock, with no sync time, so the time in the final
    // preferences can only come from the pass.
    write_contact_sync_preferences(settings_file_path(), {ContactSyncMode::live, std::nullopt});
    held.unlock();
    const auto r = running.get();
    // Both values survive only if the pass reads the preferences after it gets the lock. Writing
    // back a copy read earlier would undo the choice of live.
    EXPECT_EQ(read_contact_sync_preferences(), (Preferences{ContactSyncMode::live, r.completed_at}));
}

TEST_F(ContactSyncPass, TheCommandAnswersTheCountsCompactly) {
    register_commands(table_);
    const std::string answer = run("contact_sync_run", {{"automatic", false}});
    // Only the start is compared, because completedAt differs on each run. No peer is connected,
    // so every count is zero.
    EXPECT_TRUE(answer.starts_with(R"({"published":0,"applied":0,"archived":0,"deleted":0,"skipped":0,"completedAt":)"))
        << answer;
    // The text "yes" is refused as an argument instead of being taken as true.
    EXPECT_THROW(run("contact_sync_run", {{"automatic", "yes"}}), commands::InvalidArguments);
}

} // namespace
} // namespace quill::contactsync
