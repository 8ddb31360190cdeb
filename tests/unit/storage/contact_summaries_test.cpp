// The counts and the search index kept beside the contacts, checked against the counts and the scan they stand for
// after random histories of changes, and built from the rows of a file that had none.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "contact_counts.h"
#include "schema_listing.h"
#include "storage/contact_summaries.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::kCountedContacts;
using quill::testing::kCountedLists;
using quill::testing::kKeptContacts;
using quill::testing::kKeptLists;
using quill::testing::query_rows;
using quill::testing::query_text;
using quill::testing::TempFolder;

// The slow reference answer: each contact's four text fields are read and matched directly,
// without the index. Ids come back in order, each followed by a blank ("3 17 "), so two answers
// can be compared as plain strings; no match gives an empty string.
std::string scan_ids(Connection& db, const std::string& pattern) {
    std::string ids;
    auto query = db.prepare("SELECT id FROM contacts WHERE lower(email) LIKE ?1 OR lower(first_name) LIKE ?1 OR "
                            "lower(last_name) LIKE ?1 OR lower(display_name) LIKE ?1 ORDER BY id");
    query.bind(1, pattern);
    while (query.step())
        ids += std::to_string(query.column<std::int64_t>(0)) + " ";
    return ids;
}

// The same question asked through contact_search. The index only narrows the candidates, and the
// four conditions of scan_ids are repeated on them, because a hit in body alone does not say that
// one single field matches. A row too many in the index is therefore filtered out here, while a
// row missing from it shows up as a missing id.
std::string indexed_ids(Connection& db, const std::string& pattern) {
    std::string ids;
    auto query = db.prepare("SELECT id FROM contacts WHERE id IN (SELECT rowid FROM contact_search WHERE body LIKE "
                            "?1) AND (lower(email) LIKE ?1 OR lower(first_name) LIKE ?1 OR lower(last_name) LIKE ?1 "
                            "OR lower(display_name) LIKE ?1) ORDER BY id");
    query.bind(1, pattern);
    while (query.step())
        ids += std::to_string(query.column<std::int64_t>(0)) + " ";
    return ids;
}

// Checks the kept figures and the index against the rows themselves. The ASSERT macros need a
// function returning void and leave only this function, so a caller that loops has to ask
// HasFatalFailure() itself.
void expect_in_step(Connection& db, const std::string& step) {
    ASSERT_EQ(query_text(db, kKeptContacts), query_text(db, kCountedContacts)) << step;
    ASSERT_EQ(query_rows(db, kKeptLists), query_rows(db, kCountedLists)) << step;
    // FTS5's own check compares the index with the text it reads through the view.
    db.exec("INSERT INTO contact_search (contact_search) VALUES ('integrity-check')");
    // The patterns include a fragment of two letters, an inner wildcard (the underscore in %b_b%
    // stands for one character, so bob fits) and a blank. SQLite's own lower() and LIKE fold ASCII
    // letters only: a stored "Élan" is found by %Élan% and not by %élan%, and both routes have to
    // agree on that.
    for (const char* pattern : {"%ob%", "%bob%", "%user1%", "%b_b%", "%ob l%", "%élan%", "%Élan%", "%x.t%"})
        ASSERT_EQ(indexed_ids(db, pattern), scan_ids(db, pattern)) << step << " " << pattern;
}

// Makes one random change per step() to contacts, lists or memberships, singly or as a whole
// import. It holds a reference to the connection, which must outlive it. The seed drives pick();
// memberships taken with ORDER BY random() are chosen by SQLite.
class RandomHistory {
  public:
    RandomHistory(Connection& db, unsigned seed) : db_(db), random_(seed) {}

    std::string step(int n) {
        // pick(9) gives 0 to 8. Cases 0 to 7 are single statements and 8 falls to the default, so
        // about one step in nine is an import. The returned word only labels a failure, and is
        // returned even when the statement changed nothing.
        switch (pick(9)) {
        case 0:
            insert_contact(n);
            return "insert";
        case 1:
            change_contact();
            return "update";
        case 2:
            run("DELETE FROM contacts WHERE id = ?1", some_contact());
            return "delete";
        case 3:
            run("INSERT INTO email_lists (name) VALUES ('list " + std::to_string(n) + "')");
            return "new list";
        case 4:
            // OR IGNORE passes over a membership that exists already. SQLite does not apply it to
            // foreign keys, so a pair naming a missing row can still raise an error, which run()
            // takes.
            run("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)", some_list(),
                some_contact());
            return "join";
        case 5:
            run("DELETE FROM list_contacts WHERE rowid IN (SELECT rowid FROM list_contacts ORDER BY random() LIMIT "
                "1)");
            return "leave";
        case 6:
            // Lists go away in only one of eight of these steps, so that enough of them remain for
            // the joins and moves.
            if (pick(8) == 0) run("DELETE FROM email_lists WHERE id = ?1", some_list());
            return "delete list";
        case 7:
            run("UPDATE list_contacts SET list_id = ?1 WHERE rowid IN (SELECT rowid FROM list_contacts ORDER BY "
                "random() LIMIT 1)",
                some_list());
            return "move";
        default:
            import(n);
            return "import";
        }
    }

  private:
    // Both bounds of the distribution are inclusive, hence n - 1: pick(4) gives 0, 1, 2 or 3. n
    // must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // Returns a reference into values, which must not be empty. With a temporary vector the
    // reference lasts only to the end of the full expression: use it as an argument there or copy
    // it, as insert_contact() does.
    template <class T> const T& one_of(const std::vector<T>& values) { return values[pick(int(values.size()))]; }

    // An id from 1 to the highest one stored: with a maximum of 5, pick(5) gives 0 to 4 and the
    // result is 1 to 5. Deleted ids in that range can come up, and an empty table gives 1; the
    // statement then finds no row.
    std::int64_t some_contact() { return 1 + pick(int(std::max<std::int64_t>(1, max_id("contacts")))); }
    std::int64_t some_list() { return 1 + pick(int(std::max<std::int64_t>(1, max_id("email_lists")))); }
    // A table name cannot be a bound parameter, so it is joined into the text. max() over no rows
    // is NULL, which coalesce turns into 0.
    std::int64_t max_id(const std::string& table) {
        auto query = db_.prepare("SELECT coalesce(max(id), 0) FROM " + table);
        query.step();
        return query.column<std::int64_t>(0);
    }

    template <class... V> void run(const std::string& sql, const V&... values) {
        auto statement = db_.prepare(sql);
        statement.bind_all(values...);
        // A constraint error undoes only the failed statement. A transaction opened by import()
        // stays open, and its other changes stand.
        try {
            statement.run();
        } catch (const SqliteError&) {
            // A move onto a membership that exists already breaks the key; the change does not happen.
        }
    }

    void insert_contact(int n) {
        static const std::vector<std::string> names = {"Bob", "bob", "Élan", "user1", ""};
        // Copies, since display is put together from both. The names hold two spellings of Bob, a
        // letter outside ASCII and an empty text, so contacts without any name occur as well.
        const std::string first = one_of(names), last = one_of(names);
        const std::string display = one_of(std::vector<std::string>{first + " " + last, first, "Custom " + last});
        run("INSERT INTO contacts (email, first_name, last_name, display_name, consent_source, status, consent, "
            "verification_status, archived_at) VALUES (?1, ?2, ?3, ?4, 'test', ?5, ?6, ?7, ?8)",
            one_of(std::vector<std::string>{"", "bob@x.test", "user" + std::to_string(n) + "@x.test", "ÉLAN@x.test"}),
            first, last, display, one_of(std::vector<std::string>{"subscribed", "unsubscribed", "deleted"}),
            one_of(std::vector<std::string>{"opt_in", "opt_out", "unknown"}),
            one_of(std::vector<std::string>{"valid", "invalid", "incomplete", "unknown"}),
            pick(4) == 0 ? std::optional<std::string>("2025-01-01 00:00:00") : std::nullopt);
    }

    // Sets one column of one contact to a value from a fixed set. The new value can equal the
    // stored one, so updates that change nothing are part of the history too.
    void change_contact() {
        struct Change {
            std::string column;
            std::vector<std::optional<std::string>> values;
        };
        static const std::vector<Change> changes = {
            {"status", {"subscribed", "unsubscribed", "deleted"}},
            {"consent", {"opt_in", "opt_out"}},
            {"email", {"", "bob@x.test", "user7@x.test"}},
            {"verification_status", {"valid", "invalid", "incomplete"}},
            {"archived_at", {std::nullopt, "2025-02-01 00:00:00"}},
            {"first_name", {"Bob", "Élan", ""}},
            {"display_name", {"Bob user1", "Élan"}},
        };
        // A reference is enough here because changes is static and outlives the call. The column
        // name comes from that table and is joined into the SQL; the value is bound, with nullopt
        // meaning NULL.
        const Change& change = one_of(changes);
        run("UPDATE contacts SET " + change.column + " = ?1 WHERE id = ?2", one_of(change.values), some_contact());
    }

    // Many rows and memberships in one transaction, kept or rolled back as a whole; most of them as the import
    // writes them, with the search index or the counts (or both) filled at the end, while rows new and old are
    // changed, deleted, joined to lists, moved and taken out of them.
    void import(int n) {
        Transaction tx(db_);
        const std::int64_t list = some_list();
        const auto write = [&] {
            for (int i = 0; i < 20; ++i) {
                run("INSERT INTO contacts (email, first_name, last_name, display_name, consent_source, status, "
                    "consent, verification_status) VALUES (?1, 'Ann', 'Lee', 'Ann Lee', 'import', ?2, ?3, ?4)",
                    "import" + std::to_string(n) + "-" + std::to_string(i) + "@x.test",
                    one_of(std::vector<std::string>{"subscribed", "subscribed", "unsubscribed"}),
                    one_of(std::vector<std::string>{"opt_in", "opt_out", "unknown"}),
                    one_of(std::vector<std::string>{"valid", "unknown", "invalid"}));
                // last_insert_rowid() is read right after the contact is written and before the
                // membership, so it names the new contact.
                run("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)", list,
                    db_.last_insert_rowid());
                // A duplicate of a stored contact joins the list too, perhaps once more.
                if (pick(3) == 0)
                    run("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)", list,
                        some_contact());
                if (pick(4) == 0) change_contact();
                if (pick(10) == 0) run("DELETE FROM contacts WHERE id = ?1", some_contact());
                if (pick(12) == 0)
                    run("DELETE FROM list_contacts WHERE rowid IN (SELECT rowid FROM list_contacts ORDER BY "
                        "random() LIMIT 1)");
                if (pick(12) == 0)
                    run("UPDATE list_contacts SET contact_id = ?1 WHERE rowid IN (SELECT rowid FROM list_contacts "
                        "ORDER BY random() LIMIT 1)",
                        some_contact());
            }
        };
        // The same write runs in four settings: index filled at the end, counts filled at the end,
        // both nested, and neither. All four must leave the same figures as the rows.
        switch (pick(4)) {
        case 0:
            index_contacts_in_bulk(db_, write);
            break;
        case 1:
            count_contacts_in_bulk(db_, write);
            break;
        case 2:
            index_contacts_in_bulk(db_, [&] { count_contacts_in_bulk(db_, write); });
            break;
        default:
            write();
        }
        // Half of the imports end without commit(), and the Transaction then rolls everything
        // back. The kept figures must return to their former state together with the rows.
        if (pick(2) == 0) tx.commit();
    }

    Connection& db_;
    std::mt19937 random_;
};

TEST(ContactSummaries, StayInStepWithTheRowsThroughRandomHistories) {
    for (unsigned seed : {1u, 2u, 3u}) {
        TempFolder dir;
        auto db = open_database(init_database(dir.path()));
        RandomHistory history(db, seed);
        for (int n = 0; n < 400; ++n) {
            const std::string step = history.step(n);
            expect_in_step(db, "seed " + std::to_string(seed) + " step " + std::to_string(n) + " " + step);
            // A failed ASSERT inside expect_in_step() returns only from that function. Without
            // this line the remaining steps would go on from a state already known to differ.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// The swapped triggers live only inside the write's transaction: after it, committed or not, the file holds the
// usual ones, word for word, and the counts are those of the rows.
TEST(ContactSummaries, ABulkWriteLeavesTheUsualTriggers) {
    TempFolder dir;
    auto db = open_database(init_database(dir.path()));
    const auto triggers = [&] {
        return query_rows(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    };
    const auto before = triggers();
    // The first pass commits and the second rolls back, so exactly one bulk contact is left for
    // the checks below.
    for (const bool keep : {true, false}) {
        Transaction tx(db);
        index_contacts_in_bulk(db, [&] {
            count_contacts_in_bulk(
                db, [&] { db.exec("INSERT INTO contacts (email, consent_source) VALUES ('bulk@x.test', 'import')"); });
        });
        if (keep) tx.commit();
    }
    EXPECT_EQ(triggers(), before);
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM contact_search WHERE body LIKE '%bulk@%'"), "1");
    EXPECT_EQ(query_text(db, kKeptContacts), "1|1");
}

TEST(ContactSummaries, AFileWithoutThemHasThemBuiltFromItsRows) {
    TempFolder dir;
    const auto path = init_database(dir.path());
    {
        auto db = open_database(path);
        RandomHistory history(db, 7);
        // No checks between these steps: they only fill the file with rows for the rebuild.
        for (int n = 0; n < 200; ++n)
            history.step(n);
        // As an older version left the file: rows, and nothing kept beside them.
        db.exec("DROP TABLE contact_counts; DROP TABLE email_list_counts; DROP TABLE contact_search_vocab; "
                "DROP TABLE contact_search; DROP VIEW contact_search_text;");
        // The names are all read into a vector first, so no query on sqlite_master is open while
        // the triggers are dropped.
        for (const auto& name : query_rows(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'"))
            db.exec("DROP TRIGGER " + name);
    }
    close_idle_connections();
    init_database(dir.path());
    auto db = open_database(path);
    expect_in_step(db, "built");
    // Counts the triggers by name, leaving out those that begin with contact_pages. A trigger
    // added or removed under the counted names changes this number.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND (name LIKE 'contact%' OR "
                             "name LIKE 'email_list%') AND name NOT LIKE 'contact_pages%'"),
              "11");
}

TEST(SqliteConfiguration, KeepsNoMemoryStatistics) {
    TempFolder dir;
    auto db = open_database(init_database(dir.path()));
    // The open connection and this query make SQLite allocate memory, so the zero below is not
    // merely that of a library not yet used.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM contacts"), "0");
    // With the statistics off SQLite counts nothing, so the process-wide figure stays zero.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

} // namespace
} // namespace quill::storage
