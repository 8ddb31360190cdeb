// Deep pages of the contact list, found through the kept page positions, beside the plain OFFSET query they stand
// for: random tables with random writes between the reads, short runs so that a few hundred contacts make many of
// them and cut them often; and the positions built again where the file cannot vouch for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "contacts/contact_import_commit.h"
#include "contacts/contact_query.h"
#include "core/app_state.h"
#include "schema_listing.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/contact_pages.h"
#include "storage/contact_summaries.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::contacts {
namespace {

using quill::testing::query_rows;
using quill::testing::query_text;
using Ids = std::vector<std::int64_t>;

constexpr std::int64_t kRun = 4;

// The answer the positions must give: the page of the query's view by plain OFFSET.
Ids offset_page(storage::Connection& db, std::optional<std::int64_t> list, std::int64_t limit, std::int64_t offset) {
    auto query = db.prepare(
        "SELECT c.id FROM contacts c WHERE c.status <> 'deleted' AND c.archived_at IS NULL AND (?1 IS NULL OR "
        "EXISTS (SELECT 1 FROM list_contacts lc WHERE lc.contact_id = c.id AND lc.list_id = ?1)) ORDER BY "
        "c.created_at DESC, c.id DESC LIMIT ?2 OFFSET ?3");
    query.bind_all(list, limit, offset);
    Ids ids;
    while (query.step())
        ids.push_back(query.column<std::int64_t>(0));
    return ids;
}

Ids listed(const core::AppState& state, const records::ContactQuery& query) {
    Ids ids;
    for (const auto& contact : list_contacts(state, query))
        ids.push_back(contact.id);
    return ids;
}

// The counts as the rows make them: each live contact in the run of the greatest mark not above its key, in view
// 0 and in each of its lists.
constexpr const char* kCountedRuns =
    "SELECT v.list_id, m.created_at, m.id, count(*) FROM (SELECT 0 AS list_id, c.id AS cid FROM contacts c UNION ALL "
    "SELECT lc.list_id, lc.contact_id FROM list_contacts lc) v JOIN contacts c ON c.id = v.cid JOIN "
    "contact_page_marks m ON (m.created_at, m.id) = (SELECT created_at, id FROM contact_page_marks WHERE "
    "(created_at, id) <= (c.created_at, c.id) ORDER BY created_at DESC, id DESC LIMIT 1) WHERE c.status <> "
    "'deleted' AND c.archived_at IS NULL GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
constexpr const char* kKeptRuns = "SELECT list_id, created_at, id, contacts FROM contact_page_counts WHERE contacts "
                                  "<> 0 ORDER BY 1, 2, 3";

// The rows of `a` missing from `b`, both sorted.
std::vector<std::string> missing(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

void expect_kept(storage::Connection& db, const std::string& step) {
    auto kept = query_rows(db, kKeptRuns), counted = query_rows(db, kCountedRuns);
    std::sort(kept.begin(), kept.end());
    std::sort(counted.begin(), counted.end());
    ASSERT_EQ(missing(kept, counted), missing(counted, kept)) << step << ": kept rows beside counted ones";
    const std::int64_t run = std::stoll(query_text(db, "SELECT run FROM contact_page_settings"));
    EXPECT_LE(std::stoll(query_text(db, "SELECT coalesce(max(contacts), 0) FROM contact_page_counts WHERE list_id = "
                                        "0")),
              2 * run)
        << step << ": a run was left uncut";
}

class RandomContacts {
  public:
    RandomContacts(storage::Connection& db, unsigned seed) : db_(db), random_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::int64_t some_list() { return 1 + pick(int(std::max<std::int64_t>(1, max_id("email_lists")))); }

    std::string step(int n) {
        switch (pick(10)) {
        case 0:
        case 1:
            insert_contact();
            return "insert";
        case 2:
        case 3:
            change_contact();
            return "update";
        case 4:
            run("DELETE FROM contacts WHERE id = ?1", some_contact());
            return "delete";
        case 5:
            if (pick(4) == 0) run("INSERT INTO email_lists (name) VALUES ('list " + std::to_string(n) + "')");
            if (pick(10) == 0) run("DELETE FROM email_lists WHERE id = ?1", some_list());
            return "list";
        case 6:
            run("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)", some_list(),
                some_contact());
            return "join";
        case 7:
            run("DELETE FROM list_contacts WHERE rowid IN (SELECT rowid FROM list_contacts ORDER BY random() LIMIT "
                "1)");
            return "leave";
        case 8:
            run("UPDATE list_contacts SET list_id = ?1 WHERE rowid IN (SELECT rowid FROM list_contacts ORDER BY "
                "random() LIMIT 1)",
                some_list());
            return "move";
        default:
            bulk();
            return "bulk";
        }
    }

  private:
    std::int64_t some_contact() { return 1 + pick(int(std::max<std::int64_t>(1, max_id("contacts")))); }
    std::int64_t max_id(const std::string& table) {
        return std::stoll(query_text(db_, "SELECT coalesce(max(id), 0) FROM " + table));
    }
    // A few seconds only, so that many contacts share one and the id decides; not in id order.
    std::string some_time() { return "2024-01-0" + std::to_string(1 + pick(4)) + " 00:00:00"; }

    template <class... V> void run(const std::string& sql, const V&... values) {
        auto statement = db_.prepare(sql);
        statement.bind_all(values...);
        try {
            statement.run();
        } catch (const storage::SqliteError&) {
            // A move onto a membership that exists already breaks the key; the change does not happen.
        }
    }

    void insert_contact() {
        static const std::vector<std::string> statuses = {"subscribed", "subscribed", "unsubscribed", "deleted"};
        run("INSERT INTO contacts (email, consent_source, status, archived_at, created_at) VALUES ('c@x.test', "
            "'test', ?1, ?2, ?3)",
            statuses[pick(4)], pick(6) == 0 ? std::optional<std::string>("2025-01-01 00:00:00") : std::nullopt,
            some_time());
        if (pick(2) == 0)
            run("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)", some_list(),
                db_.last_insert_rowid());
    }

    void change_contact() {
        const std::int64_t id = some_contact();
        switch (pick(4)) {
        case 0:
            run("UPDATE contacts SET status = ?1 WHERE id = ?2", pick(3) == 0 ? "deleted" : "unsubscribed", id);
            break;
        case 1:
            run("UPDATE contacts SET status = 'subscribed' WHERE id = ?1", id);
            break;
        case 2:
            run("UPDATE contacts SET archived_at = ?1 WHERE id = ?2",
                pick(2) == 0 ? std::optional<std::string>("2025-02-01 00:00:00") : std::nullopt, id);
            break;
        default:
            run("UPDATE contacts SET created_at = ?1 WHERE id = ?2", some_time(), id);
        }
    }

    // Many rows in one transaction as the import writes them, kept or rolled back as a whole, while rows new and
    // old are changed, deleted, joined, moved and taken out of lists.
    void bulk() {
        storage::Transaction tx(db_);
        const auto write = [&] {
            const int rows = 1 + pick(30);
            for (int i = 0; i < rows; ++i) {
                insert_contact();
                if (pick(4) == 0) change_contact();
                if (pick(10) == 0) run("DELETE FROM contacts WHERE id = ?1", some_contact());
                if (pick(6) == 0)
                    run("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)", some_list(),
                        some_contact());
                if (pick(12) == 0)
                    run("DELETE FROM list_contacts WHERE rowid IN (SELECT rowid FROM list_contacts ORDER BY "
                        "random() LIMIT 1)");
                if (pick(12) == 0)
                    run("UPDATE list_contacts SET contact_id = ?1 WHERE rowid IN (SELECT rowid FROM list_contacts "
                        "ORDER BY random() LIMIT 1)",
                        some_contact());
            }
        };
        // As the import nests them.
        storage::index_contacts_in_bulk(
            db_, [&] { storage::count_contacts_in_bulk(db_, [&] { storage::page_contacts_in_bulk(db_, write); }); });
        if (pick(4) != 0) tx.commit();
    }

    storage::Connection& db_;
    std::mt19937 random_;
};

class ContactPages : public ::testing::Test {
  protected:
    void SetUp() override {
        state_.database_path = storage::init_database(folder_.path());
        auto db = storage::open_database(state_.database_path);
        db.exec("INSERT INTO email_lists (name) VALUES ('first'), ('second')");
        storage::rebuild_contact_pages(db, kRun);
    }

    // Every answer of the view at offsets across it and past its end, beside the plain OFFSET query.
    void expect_pages(storage::Connection& db, std::optional<std::int64_t> list, const std::string& step) {
        const std::int64_t size = offset_page(db, list, -1, 0).size();
        for (const std::int64_t limit : {1, 3, 7}) {
            for (std::int64_t offset = 0; offset <= size + 1; offset += 1 + offset / 5) {
                records::ContactQuery query;
                query.list_id = list;
                query.limit = limit;
                query.offset = offset;
                ASSERT_EQ(listed(state_, query), offset_page(db, list, limit, offset))
                    << step << ": list " << (list ? std::to_string(*list) : "none") << " limit " << limit << " offset "
                    << offset;
            }
        }
    }

    // An import reads the settings, and with them the credentials' status.
    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    quill::testing::TempFolder folder_{"pages"};
    core::AppState state_;
};

TEST_F(ContactPages, AnswerAsTheOffsetQueryThroughRandomWrites) {
    for (unsigned seed : {1u, 2u, 3u}) {
        auto db = storage::open_database(state_.database_path);
        RandomContacts contacts(db, seed);
        for (int n = 0; n < 300; ++n) {
            const std::string step =
                "seed " + std::to_string(seed) + " step " + std::to_string(n) + " " + contacts.step(n);
            expect_kept(db, step);
            if (n % 10 == 0 || HasFailure()) {
                expect_pages(db, std::nullopt, step);
                expect_pages(db, contacts.some_list(), step);
            }
            if (HasFailure()) return;
        }
    }
}

// Any other filter, a search or the archive steps over its offset itself, with the same answer.
TEST_F(ContactPages, OtherFiltersAnswerAsTheirOffsetQuery) {
    auto db = storage::open_database(state_.database_path);
    RandomContacts contacts(db, 9);
    for (int n = 0; n < 200; ++n)
        contacts.step(n);
    db.exec("UPDATE contacts SET country = iif(id % 3 = 0, 'Malaysia', 'Singapore')");
    struct Case {
        const char* name;
        records::ContactQuery query;
        const char* where;
    };
    std::vector<Case> cases(3);
    cases[0] = {"country", {}, "c.archived_at IS NULL AND c.country = 'Malaysia'"};
    cases[0].query.country = "Malaysia";
    cases[1] = {"archived", {}, "c.archived_at IS NOT NULL"};
    cases[1].query.archived = true;
    cases[2] = {"list 0", {}, "c.archived_at IS NULL AND EXISTS (SELECT 1 FROM list_contacts WHERE list_id = 0)"};
    cases[2].query.list_id = 0;
    for (auto& c : cases) {
        const auto expected = query_rows(db, std::string("SELECT id FROM contacts c WHERE c.status <> 'deleted' AND ") +
                                                 c.where + " ORDER BY c.created_at DESC, c.id DESC");
        for (std::int64_t offset = 0; offset <= std::int64_t(expected.size()); offset += 3) {
            c.query.limit = 2;
            c.query.offset = offset;
            std::vector<std::string> page;
            for (const auto id : listed(state_, c.query))
                page.push_back(std::to_string(id));
            const std::vector<std::string> want(expected.begin() + offset,
                                                expected.begin() + std::min<std::int64_t>(offset + 2, expected.size()));
            ASSERT_EQ(page, want) << c.name << " offset " << offset;
        }
    }
}

// The import's batches count their contacts at their end and cut the runs they made long.
TEST_F(ContactPages, AnImportKeepsThemInStep) {
    std::string csv = "email,first_name\n";
    for (int i = 0; i < 150; ++i)
        csv += "import" + std::to_string(i) + "@x.test,Person\n";
    records::ImportContactsInput input;
    input.list_id = 2;
    input.filename = "contacts.csv";
    input.content = csv;
    input.consent_source = "Test";
    input.duplicate_action = "update";
    input.unknown_field_action = "create";
    input.continue_on_errors = true;
    {
        auto db = storage::open_database(state_.database_path);
        db.exec("UPDATE settings SET verify_before_import = 0");
        RandomContacts contacts(db, 4);
        for (int n = 0; n < 60; ++n)
            contacts.step(n);
    }
    import_contacts(state_, input);
    auto db = storage::open_database(state_.database_path);
    expect_kept(db, "import");
    expect_pages(db, std::nullopt, "import");
    expect_pages(db, 2, "import");
}

// A start finds the positions untrustworthy and builds them again from the rows: a file from before them, one whose
// contacts table was rebuilt (which drops its triggers) and then changed, one changed by a write they missed.
TEST_F(ContactPages, AreBuiltAgainWhereTheFileCannotVouchForThem) {
    struct Damage {
        const char* name;
        const char* sql;
    };
    const Damage damages[] = {
        {"a file from before them",
         "DROP TABLE contact_page_counts; DROP TABLE contact_page_marks; DROP TABLE contact_page_settings;"},
        {"triggers dropped, then writes",
         "DROP TRIGGER contact_pages_insert; DROP TRIGGER contact_pages_update; "
         "INSERT INTO contacts (email, consent_source, created_at) VALUES ('late@x.test', 'test', '2024-01-02 "
         "00:00:00'); UPDATE contacts SET status = 'deleted' WHERE id = 3;"},
        {"a trigger of another version",
         "DROP TRIGGER contact_pages_leave; CREATE TRIGGER contact_pages_leave AFTER DELETE ON list_contacts BEGIN "
         "SELECT 1; END; DELETE FROM list_contacts WHERE rowid IN (SELECT rowid FROM list_contacts LIMIT 3);"},
        {"a count the writes missed", "UPDATE contact_page_counts SET contacts = contacts + 1 WHERE list_id = 0"},
        {"a list count the writes missed", "UPDATE contact_page_counts SET contacts = contacts - 1 WHERE list_id > 0"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        {
            auto db = storage::open_database(state_.database_path);
            db.exec("DELETE FROM contacts; DELETE FROM email_lists; INSERT INTO email_lists (name) VALUES ('a'), "
                    "('b')");
            storage::rebuild_contact_pages(db, kRun);
            RandomContacts contacts(db, 5);
            for (int n = 0; n < 80; ++n)
                contacts.step(n);
            db.exec(damage.sql);
        }
        storage::close_idle_connections();
        storage::init_database(folder_.path());
        auto db = storage::open_database(state_.database_path);
        expect_kept(db, damage.name);
        expect_pages(db, std::nullopt, damage.name);
        expect_pages(db, std::stoll(query_text(db, "SELECT max(id) FROM email_lists")), damage.name);
        if (HasFailure()) return;
    }
}

// A file that vouches for its positions keeps them as they are: a start costs a few reads, not a rebuild.
TEST_F(ContactPages, AreKeptWhenTheFileVouchesForThem) {
    {
        auto db = storage::open_database(state_.database_path);
        RandomContacts contacts(db, 6);
        for (int n = 0; n < 80; ++n)
            contacts.step(n);
    }
    auto db = storage::open_database(state_.database_path);
    const auto marks = query_rows(db, "SELECT created_at, id FROM contact_page_marks ORDER BY 1, 2");
    storage::close_idle_connections();
    storage::init_database(folder_.path());
    auto reopened = storage::open_database(state_.database_path);
    EXPECT_EQ(query_text(reopened, "SELECT run FROM contact_page_settings"), std::to_string(kRun));
    EXPECT_EQ(query_rows(reopened, "SELECT created_at, id FROM contact_page_marks ORDER BY 1, 2"), marks);
}

} // namespace
} // namespace quill::contacts
