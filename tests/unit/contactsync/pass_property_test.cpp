// The pass as it runs (files read and written in pieces, contacts published a row at a time, entries applied in
// batches with the search index and the counts filled per batch, a peer's unchanged file kept from the first
// reading) against the same pass done the plain way: whole files parsed and laid out in memory, every contact
// loaded, every entry applied in a transaction of its own. On random snapshots both must leave the same contacts
// and the same own snapshot.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "commands/errors.h"
#include "contactsync/apply_entry.h"
#include "contactsync/contact_sync_pass.h"
#include "contactsync/publishing.h"
#include "contactsync/recorded_own_snapshot.h"
#include "contactsync/sync_json.h"
#include "contactsync/sync_settings.h"
#include "schema_listing.h"
#include "storage/database.h"
#include "sync_fixture.h"
#include "temp_folder.h"

namespace quill::contactsync {
namespace {

using quill::testing::query_text;

// The plain pass, step by step as the pass is described, for a full pass ("Sync now").
records::ContactSyncRunResult plain_pass(const std::filesystem::path& database) {
    records::ContactSyncRunResult result;
    const auto keys = enabled_peer_keys();
    // A missing file reads as an empty snapshot under the same key, so a first pass and a peer
    // that has written nothing yet need no branch of their own.
    const auto read_whole = [](const std::string& key) {
        const auto path = snapshot_file_path(key);
        if (!std::filesystem::exists(path)) return Snapshot{1, key, {}};
        return parse_snapshot(testing::file_text(path));
    };
    // Asked before reading, because read_whole makes a missing file and an empty one look alike.
    // The answer decides below whether the own file is written even when nothing was published.
    const bool existed = std::filesystem::exists(snapshot_file_path(kOwnAppKey));
    Snapshot own = read_whole(std::string(kOwnAppKey));
    std::vector<Snapshot> peers;
    for (const auto& key : keys)
        peers.push_back(read_whole(key));
    {
        // This block ends the connection before the apply loop, which hands apply_incoming_entry
        // the database path and not an open connection.
        auto db = storage::open_database(database);
        const auto locals = load_local_contacts(db);
        result.published.value = build_own_snapshot_entries(own, locals, peers, load_custom_field_definitions(db));
    }
    if (result.published.value > 0 || !existed) testing::put_file(snapshot_file_path(kOwnAppKey), snapshot_text(own));
    // Publishing used the first reading of the peers; the merge gets a fresh one, with each file
    // parsed whole again.
    peers.clear();
    for (const auto& key : keys)
        peers.push_back(read_whole(key));
    // The result holds views and pointers, not copies. So own.entries and peers stay unchanged
    // while the loop runs, and new states are gathered in recorded until it is over.
    const auto merged = merge_snapshot_entries(own.entries, peers, unix_millis_now());
    // The map fixes the order of applying by sync_id. That order shows in the outcome: contacts
    // inserted on the way take their local ids in turn, and stored_contacts compares those ids.
    std::map<std::string_view, const SnapshotEntry*> ordered(merged.begin(), merged.end());
    std::vector<SnapshotEntry> recorded;
    for (const auto& [sync_id, winner] : ordered) {
        const auto mine = std::find_if(own.entries.begin(), own.entries.end(),
                                       [&](const SnapshotEntry& e) { return e.sync_id == sync_id; });
        // Nothing is applied when the own entry is at least as new and comes from the same app.
        // With own time 40 from prowlmere, a winner at 40 from prowlmere is skipped, while one at
        // 40 from corvalen is applied.
        if (mine != own.entries.end() && mine->updated_at >= winner->updated_at &&
            mine->source_app == winner->source_app) {
            ++result.skipped.value;
            continue;
        }
        // Stays empty when the own snapshot has no entry for this identity, so the apply step is
        // told that no local contact is known for it yet.
        std::optional<std::string> local_id;
        if (mine != own.entries.end()) local_id = mine->local_id;
        SnapshotEntry entry = *winner;
        // The copied winner may carry a peer's local id such as "p3", which means nothing in this
        // database. The id answered by the apply step replaces it before the entry is recorded.
        entry.local_id = apply_incoming_entry(database, local_id, *winner);
        auto& counter = entry.state == SnapshotEntryState::active     ? result.applied
                        : entry.state == SnapshotEntryState::archived ? result.archived
                                                                      : result.deleted;
        ++counter.value;
        recorded.push_back(std::move(entry));
    }
    // With the loop over, the pointers from the merge are no longer used and own.entries may
    // change: a known sync_id is overwritten in place, a new one is appended.
    for (auto& entry : recorded) {
        const auto mine = std::find_if(own.entries.begin(), own.entries.end(),
                                       [&](const SnapshotEntry& e) { return e.sync_id == entry.sync_id; });
        if (mine != own.entries.end())
            *mine = std::move(entry);
        else
            own.entries.push_back(std::move(entry));
    }
    std::stable_sort(own.entries.begin(), own.entries.end(),
                     [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.sync_id < b.sync_id; });
    testing::put_file(snapshot_file_path(kOwnAppKey), snapshot_text(own));
    return result;
}

// Makes contacts, edits and peer entries from one seeded generator. Adding, removing or moving a
// draw changes what the later draws of the same seed give, so a seed noted from a failure only
// replays with unchanged code here.
class RandomScenario {
  public:
    explicit RandomScenario(unsigned seed) : random_(seed) {}

    void fill_contacts(const std::filesystem::path& database, int count) {
        auto db = storage::open_database(database);
        // The tests call this more than once on the same database; OR IGNORE leaves field
        // definitions from an earlier call as they are.
        db.exec("INSERT OR IGNORE INTO contact_custom_fields (label, field_key, field_type, options_json) "
                "VALUES ('Size', 'size', 'single_select', '[\"S\",\"M\"]'), ('Visits', 'visits', 'number', '[]')");
        for (int i = 0; i < count; ++i) {
            // The values mix usable and awkward ones: blank names, custom fields that are not
            // JSON, nested values under a key with no definition. "subscribed" is listed twice, so
            // it comes up about half the time, and about one contact in five is archived.
            db.prepare("INSERT INTO contacts (email, first_name, last_name, display_name, phone, company, consent, "
                       "consent_source, status, archived_at, custom_fields, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                       "?7, 'test', ?8, CASE WHEN ?9 THEN CURRENT_TIMESTAMP END, ?10, ?11)")
                .bind_all(email(), pick({"Ada", "", "  ", "Bo"}), pick({"Lovelace", "", "Li"}), pick({"", "Shown"}),
                          phone(), pick({"", "Acme", "Initech"}), pick({"opt_in", "opt_out", "unknown"}),
                          pick({"subscribed", "subscribed", "unsubscribed", "deleted"}), chance(5),
                          pick({"{}", R"({"size":"M"})", R"({"visits":3,"other":[1,{"a":null}]})", "not json"}),
                          pick({"", "note"}))
                .run();
        }
    }

    // One of a few kinds of change, chosen at random: edits, removals, deletions undone, custom values.
    void change_some_contacts(const std::filesystem::path& database) {
        auto db = storage::open_database(database);
        switch (random_() % 5) {
        case 0:
            db.prepare("UPDATE contacts SET company = ?1 WHERE id % 4 = ?2")
                .bind_all(pick({"Edited", "", "Acme"}), static_cast<int>(random_() % 4))
                .run();
            break;
        case 1:
            // SQLite gives the highest id out again on the next insert unless the table is
            // declared AUTOINCREMENT, so a later new contact can turn up under the local id of a
            // removed one.
            db.exec("DELETE FROM contacts WHERE id = (SELECT max(id) FROM contacts)");
            break;
        case 2:
            db.exec("UPDATE contacts SET status = 'subscribed' WHERE status = 'deleted' AND id % 2 = 0");
            break;
        case 3:
            db.prepare("UPDATE contacts SET custom_fields = ?1 WHERE id % 3 = 1")
                .bind(1, pick({"{}", R"({"size":"S"})", R"({"visits":4})"}))
                .run();
            break;
        default:
            // The CASE has no ELSE and yields NULL for a contact already archived, so this
            // statement archives some contacts and brings others back.
            db.exec("UPDATE contacts SET archived_at = CASE WHEN archived_at IS NULL THEN CURRENT_TIMESTAMP END "
                    "WHERE id % 5 = 2");
        }
    }

    void change_contacts(const std::filesystem::path& database) {
        // The statements overlap and their order counts. Id 6 gets the new company and is then
        // marked deleted but keeps its row; id 21 gets the new company and then loses its row
        // altogether.
        auto db = storage::open_database(database);
        db.exec("UPDATE contacts SET company = 'Changed' WHERE id % 3 = 0");
        db.exec("DELETE FROM contacts WHERE id % 7 = 0");
        db.exec("UPDATE contacts SET status = 'deleted' WHERE id % 5 = 1");
    }

    std::vector<SnapshotEntry> peer_entries(const std::string& app, const Snapshot& own, int count) {
        std::vector<SnapshotEntry> entries;
        for (int i = 0; i < count; ++i) {
            SnapshotEntry e;
            e.local_id = "p" + std::to_string(i);
            // About a third of the entries take an identity from the own snapshot. The rest draw
            // from "s0" to "s39", a range small enough for the same identity to turn up twice in
            // one peer or in two peers.
            if (!own.entries.empty() && chance(3))
                e.sync_id = own.entries[random_() % own.entries.size()].sync_id;
            else
                e.sync_id = "s" + std::to_string(random_() % 40);
            // A peer may also pass on entries that came from another app. For prowlmere about half
            // carry its own key and a quarter each of the other two.
            e.source_app = pick({app, app, "quillstone", "corvalen"});
            // Times from 0 to 49 make ties likely. They also lie far below any reading of the
            // running clock, so masked_own_snapshot leaves them alone and they are compared
            // exactly.
            e.updated_at = static_cast<std::int64_t>(random_() % 50);
            // The cast needs the three states to be numbered 0 to 2; renumbering them or adding
            // one means changing this draw.
            e.state = static_cast<SnapshotEntryState>(random_() % 3);
            e.contact = contact();
            entries.push_back(std::move(e));
        }
        return entries;
    }

  private:
    bool chance(unsigned in) { return random_() % in == 0; }
    // Repeating a choice raises its weight. The list must not be empty, as the remainder would
    // divide by zero. Choices are built before one is picked, so draws made inside them are used
    // up either way.
    std::string pick(std::initializer_list<std::string> choices) {
        return *(choices.begin() + static_cast<std::ptrdiff_t>(random_() % choices.size()));
    }
    // Several choices are one address in different case or with blanks around it, which makes
    // contacts meet through address matching. Others are empty or not an address at all.
    std::string email() {
        return pick({"", "a@example.com", "A@Example.com", " b@example.com ", "c@example.com", "bad address",
                     "d" + std::to_string(random_() % 30) + "@example.com"});
    }
    std::string phone() { return pick({"", "+60 12-345", "+6012345", "(03) 1234", "()", "555"}); }

    // Drawn without regard to the field type chosen next to it, so a "number" field can receive an
    // array, a boolean or null.
    nlohmann::json value() {
        switch (random_() % 6) {
        case 0:
            return nullptr;
        case 1:
            return static_cast<int>(random_() % 100) - 50;
        case 2:
            return 2.5;
        case 3:
            return pick({"M", "", "\xE6\x98\x8E"});
        case 4:
            return nlohmann::json::array({1, "x", nlohmann::json::object({{"k", false}})});
        default:
            return true;
        }
    }

    // Many values are in raw form, so applying them has to normalize: "1990-7-4" becomes
    // "1990-07-04", while "2023-02-29" and the future "2999-01-01" become empty. The long name and
    // notes are there to meet length limits.
    SyncContact contact() {
        SyncContact c;
        c.first_name = pick({"Peer", "", "  Ann  ", std::string(130, 'f')});
        c.last_name = pick({"Person", "", "   "});
        c.display_name = pick({"", "Shown Name"});
        c.display_name_custom = chance(2);
        c.email = email();
        c.phone = phone();
        c.company = pick({"", "Acme", "Peer Co"});
        c.country_code = pick({"", "my", "gbr", " en "});
        c.birthday = pick({"", "1990-7-4", "2023-02-29", "2999-01-01"});
        c.currency_code = pick({"", "usd", "EURO"});
        c.consent = pick({"opt_in", " Opted_In ", "Unsubscribed", "yes", ""});
        c.notes = pick({"", "n", std::string(10'050, 'x')});
        c.telegram_username = pick({"", "tg"});
        c.payment_terms_days = chance(2) ? std::optional<std::int64_t>(30) : std::nullopt;
        c.is_incomplete = chance(4);
        // Draws up to two variables. If both draws give the same key, the second overwrites the
        // first and one remains.
        const int variables = static_cast<int>(random_() % 3);
        for (int i = 0; i < variables; ++i)
            c.variables[pick({"size", "Visits", " Two Words!! ", "---", "new_key"})] = {
                pick({"", "Label"}), pick({"text", "number", "Date", "single_select"}), {"S", "M"}, value()};
        return c;
    }

    std::mt19937 random_;
};

// The own snapshot with what differs between two runs by nature alone masked: the pass times, and the random
// identities of contacts that matched no peer (named after their local id instead).
Snapshot masked_own_snapshot(std::int64_t since) {
    Snapshot own = parse_snapshot(testing::file_text(snapshot_file_path(kOwnAppKey)));
    for (auto& e : own.entries) {
        // The tests take since after the first pass and before the compared ones. Stamps set by
        // the compared passes become -1, while those from earlier passes and from peers keep their
        // value and must agree.
        if (e.updated_at >= since) e.updated_at = -1;
        // This is the text form of a version 4 UUID: 36 characters, with the version digit at
        // index 14. Identities such as "s12" are too short to match and stay as they are.
        if (e.sync_id.size() == 36 && e.sync_id[14] == '4') e.sync_id = "new:" + e.local_id;
    }
    return own;
}

// It laid out again in syncId order.
std::string comparable_snapshot(std::int64_t since) {
    Snapshot own = masked_own_snapshot(since);
    // Sorting has to follow the masking. Random identities would fall in a different order in each
    // run, whereas their "new:" names depend only on the local id and sort alike.
    std::stable_sort(own.entries.begin(), own.entries.end(),
                     [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.sync_id < b.sync_id; });
    return snapshot_text(own);
}

std::string stored_contacts(const std::filesystem::path& database) {
    auto db = storage::open_database(database);
    // With rank 1 the full-text index is checked against the contacts it was built from as well as
    // within itself. A mismatch makes this statement fail, so index entries left out by a batch
    // show up here.
    db.exec("INSERT INTO contact_search (contact_search, rank) VALUES ('integrity-check', 1)");
    // archived_at goes in as null or not null: joining a NULL with || would turn the whole row
    // into NULL, and group_concat leaves such rows out. Notes count by length only.
    return query_text(db, "SELECT group_concat(row, char(10)) FROM (SELECT id || '|' || email || '|' || first_name || "
                          "'|' || last_name || '|' || display_name || '|' || display_name_custom || '|' || phone || "
                          "'|' || country_code || '|' || birthday || '|' || currency || '|' || consent || '|' || "
                          "consent_source || '|' || status || '|' || (archived_at IS NULL) || '|' || "
                          "verification_status || '|' || verification_detail || '|' || custom_fields || '|' || "
                          "length(notes) AS row FROM contacts ORDER BY id)") +
           "\n" +
           query_text(db, "SELECT group_concat(field_key || ':' || label || ':' || field_type || ':' || options_json, "
                          "' ') FROM contact_custom_fields") +
           "\n" + query_text(db, "SELECT live_contacts || ' ' || active_contacts FROM contact_counts");
}

// One string for all five counters lets a single assertion compare them, printed as published,
// applied, archived, deleted and skipped.
std::string counts(const records::ContactSyncRunResult& r) {
    return std::to_string(r.published.value) + " " + std::to_string(r.applied.value) + " " +
           std::to_string(r.archived.value) + " " + std::to_string(r.deleted.value) + " " +
           std::to_string(r.skipped.value);
}

// While it lives, every new connection's CURRENT_TIMESTAMP reads one fixed moment, so that which contact was
// updated last (the address match takes the latest) never depends on where a second boundary fell. The clock's
// file system stays registered for the connections that outlive it.
class FixedDatabaseClock {
  public:
    FixedDatabaseClock() : original_(sqlite3_vfs_find(nullptr)) {
        // Static, because SQLite keeps the pointer it is given and connections may still use it
        // after this object is gone. It is filled once, from the default of that moment, and later
        // instances register the same one again.
        static sqlite3_vfs fixed = [this] {
            sqlite3_vfs vfs = *original_;
            vfs.zName = "quill-fixed-clock";
            // SQLite asks this function when the file system offers it and falls back on
            // xCurrentTime otherwise, so both are replaced and must tell the same moment.
            vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
                *now = kMoment;
                return SQLITE_OK;
            };
            vfs.xCurrentTime = [](sqlite3_vfs*, double* now) {
                *now = static_cast<double>(kMoment) / 86'400'000.0;
                // The older call wants days, not milliseconds: the fixed moment divided by
                // 86,400,000 gives 2461041.5, the half being midnight because Julian days begin at
                // noon.
                return SQLITE_OK;
            };
            return vfs;
        }();
        sqlite3_vfs_register(&fixed, 1);
    }
    // Registering a file system again with the flag set only makes it the default once more, so
    // connections opened from here on read the real time.
    ~FixedDatabaseClock() { sqlite3_vfs_register(original_, 1); }
    FixedDatabaseClock(const FixedDatabaseClock&) = delete;
    FixedDatabaseClock& operator=(const FixedDatabaseClock&) = delete;

  private:
    // 2026-01-01 00:00:00 UTC in Julian-day milliseconds.
    static constexpr sqlite3_int64 kMoment = 212'633'985'600'000;
    sqlite3_vfs* original_;
};

// Each seed runs one real pass to get a lived-in state, changes both sides, then copies database
// and folder twice. The streamed pass runs on one copy and the plain pass on the other, so both
// start from the same state.
TEST(ContactSyncProperty, ThePassLeavesWhatThePlainPassLeaves) {
    const FixedDatabaseClock clock;
    for (unsigned seed = 1; seed <= 15; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScenario scenario(seed);
        quill::testing::TempFolder base("sync-property");
        const auto shared = base / "shared";
        const auto database = storage::init_database(base / "data");
        {
            // Settings and snapshot files are found through LOCALAPPDATA, so it has to be set
            // before the first of them is written. The block restores it before the copies are
            // made.
            testing::ScopedEnv local("LOCALAPPDATA", shared.c_str());
            write_connection_setting(kOwnAppKey, "prowlmere", {true});
            write_connection_setting(kOwnAppKey, "corvalen", {true});
            scenario.fill_contacts(database, 12);
            Snapshot none{1, "quillstone", {}};
            testing::put_file(snapshot_file_path("prowlmere"),
                              snapshot_text({1, "prowlmere", scenario.peer_entries("prowlmere", none, 8)}));
            run_contact_sync(database, false);
            // Changes on both sides since that pass.
            scenario.change_contacts(database);
            scenario.fill_contacts(database, 4);
            // Read after the first pass, so that the new peer entries can take up identities that
            // are really in the own snapshot and compete with them.
            const Snapshot own = parse_snapshot(testing::file_text(snapshot_file_path(kOwnAppKey)));
            testing::put_file(snapshot_file_path("prowlmere"),
                              snapshot_text({1, "prowlmere", scenario.peer_entries("prowlmere", own, 14)}));
            testing::put_file(snapshot_file_path("corvalen"),
                              snapshot_text({1, "corvalen", scenario.peer_entries("corvalen", own, 10)}));
        }
        const auto copy = [&](const std::string& name) {
            std::filesystem::create_directories(base / name / "data");
            std::filesystem::copy(shared, base / name / "shared", std::filesystem::copy_options::recursive);
            const auto path = base / name / "data" / database.filename();
            // VACUUM INTO copies through SQLite, so the copy includes committed changes that are
            // not yet in the main database file. The folder must exist and the target must not.
            storage::open_database(database).prepare("VACUUM INTO ?1").bind(1, path.string()).run();
            return path;
        };
        const auto streamed_db = copy("streamed");
        const auto plain_db = copy("plain");
        const std::int64_t since = unix_millis_now();

        testing::ScopedEnv streamed_folder("LOCALAPPDATA", (base / "streamed" / "shared").c_str());
        const auto streamed = run_contact_sync(streamed_db, false);
        // Taken before LOCALAPPDATA moves on to the plain folder; after that the same call would
        // read the other pass's file.
        const std::string streamed_own = comparable_snapshot(since);
        testing::ScopedEnv plain_folder("LOCALAPPDATA", (base / "plain" / "shared").c_str());
        const auto plain = plain_pass(plain_db);
        const std::string plain_own = comparable_snapshot(since);

        EXPECT_EQ(counts(streamed), counts(plain));
        EXPECT_EQ(stored_contacts(streamed_db), stored_contacts(plain_db));
        EXPECT_EQ(streamed_own, plain_own);
    }
}

// The same in the order of the file.
std::string comparable_in_order(std::int64_t since) {
    return snapshot_text(masked_own_snapshot(since));
}

// Four rounds run on one database, so each starts from the record and snapshot the round before
// left. Every round is checked against the same pass on a fresh copy that reads the whole file.
TEST(ContactSyncProperty, PublishingOverTheRecordLeavesWhatReadingTheWholeFileLeaves) {
    const FixedDatabaseClock clock;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScenario scenario(seed);
        quill::testing::TempFolder base("sync-record-property");
        const auto shared = base / "shared";
        const auto database = storage::init_database(base / "data");
        testing::ScopedEnv local("LOCALAPPDATA", shared.c_str());
        write_connection_setting(kOwnAppKey, "prowlmere", {true});
        scenario.fill_contacts(database, 12);
        testing::put_file(snapshot_file_path("prowlmere"),
                          snapshot_text({1, "prowlmere", scenario.peer_entries("prowlmere", {}, 10)}));
        // This first pass leaves the publish record that the assertion in round 0 asks for.
        run_contact_sync(database, false);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            scenario.change_some_contacts(database);
            if (round == 2) scenario.fill_contacts(database, 3); // new people, some of them the peer's
            // The same pass reading the own snapshot whole: on a copy, without the record.
            const auto whole = base / ("whole-" + std::to_string(round));
            std::filesystem::create_directories(whole / "data");
            std::filesystem::copy(shared, whole / "shared", std::filesystem::copy_options::recursive);
            const auto whole_db = whole / "data" / database.filename();
            storage::open_database(database).prepare("VACUUM INTO ?1").bind(1, whole_db.string()).run();
            // Without a record there would be nothing to publish over, and the two sides could
            // agree without the case under test having run.
            ASSERT_TRUE(current_publish_record(database).has_value());
            const std::int64_t since = unix_millis_now();

            const auto recorded = run_contact_sync(database, true);
            const std::string recorded_own = comparable_in_order(since);
            {
                // Set only for this block: the next round has to find the original shared folder
                // again.
                testing::ScopedEnv whole_folder("LOCALAPPDATA", (whole / "shared").c_str());
                const auto read_whole = run_contact_sync(whole_db, true);
                EXPECT_EQ(counts(recorded), counts(read_whole));
                // Compared in file order, unlike in the test above, so publishing over the record
                // must also leave the entries in the same places. One since serves both passes, as
                // it was taken before either.
                EXPECT_EQ(recorded_own, comparable_in_order(since));
            }
        }
    }
}

} // namespace
} // namespace quill::contactsync
