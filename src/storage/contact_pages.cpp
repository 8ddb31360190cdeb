#include "storage/contact_pages.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/migrations.h"

namespace quill::storage {
namespace {

// In the texts below a row is named by its alias (NEW, OLD or a table alias) and a key by its two expressions.
struct Key {
    std::string created_at;
    std::string id;
};

Key key_of(std::string_view r) {
    return {std::string(r) + ".created_at", std::string(r) + ".id"};
}

std::string live(std::string_view r) {
    const std::string a(r);
    return "(" + a + ".status <> 'deleted' AND " + a + ".archived_at IS NULL)";
}

// The same rule written so that the status index serves it: each status but 'deleted', read one distinct value at
// a time, then the archive state and the listing order, so that a run's contacts are one range of the index.
std::string live_from_index(std::string_view r) {
    const std::string a(r);
    return a +
           ".status IN (WITH RECURSIVE statuses(value) AS (SELECT min(status) FROM contacts UNION ALL SELECT "
           "(SELECT min(status) FROM contacts WHERE status > statuses.value) FROM statuses WHERE value IS NOT "
           "NULL) SELECT value FROM statuses WHERE value IS NOT NULL AND value <> 'deleted') AND " +
           a + ".archived_at IS NULL";
}

// The mark of the run holding this key: the greatest mark not above it (the lowest mark is below every key).
std::string mark_of(const Key& k) {
    return "SELECT m.created_at, m.id FROM contact_page_marks m WHERE (m.created_at, m.id) <= (" + k.created_at + ", " +
           k.id + ") ORDER BY m.created_at DESC, m.id DESC LIMIT 1";
}

// The mark of the run holding a live contact, by its id; no row when the contact is gone or not live.
std::string mark_of_live_contact(std::string_view contact_id) {
    return "SELECT m.created_at, m.id FROM contacts c, contact_page_marks m WHERE c.id = " + std::string(contact_id) +
           " AND " + live("c") +
           " AND (m.created_at, m.id) <= (c.created_at, c.id) ORDER BY m.created_at DESC, "
           "m.id DESC LIMIT 1";
}

// The views a contact is counted in: 0 (every contact) and each list it is a member of, `members` narrowing the
// memberships (see BulkStart).
std::string views_of(std::string_view contact_id, const std::string& members = {}) {
    return "SELECT 0 AS list_id UNION ALL SELECT lc.list_id FROM list_contacts lc WHERE lc.contact_id = " +
           std::string(contact_id) + members;
}

constexpr std::string_view kAddOne =
    " ON CONFLICT (list_id, created_at, id) DO UPDATE SET contacts = contacts + excluded.contacts";

// A contact row entering or leaving the counts of its run, in every view it is counted in. Entering counts it in
// its lists first and in view 0 last: that last count may cut the run, which counts the run again from its rows,
// so nothing of this row may be counted after it.
std::string enter_contact(std::string_view r, const std::string& members = {}) {
    const std::string a(r);
    const std::string into = "    INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT ";
    const std::string run = "(" + mark_of(key_of(r)) + ") AS b";
    return into + "lc.list_id, b.created_at, b.id, 1 FROM list_contacts lc, " + run + " WHERE lc.contact_id = " + a +
           ".id" + members + " AND " + live(r) + std::string(kAddOne) + ";\n" + into +
           "0, b.created_at, b.id, 1 FROM " + run + " WHERE " + live(r) + std::string(kAddOne) + ";\n";
}

std::string leave_contact(std::string_view r, const std::string& members = {}) {
    return "    UPDATE contact_page_counts SET contacts = contacts - 1 WHERE " + live(r) + " AND list_id IN (" +
           views_of(std::string(r) + ".id", members) + ") AND (created_at, id) = (" + mark_of(key_of(r)) + ");\n";
}

std::string join_list(std::string_view r) {
    const std::string a(r);
    return "    INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT " + a +
           ".list_id, b.created_at, b.id, 1 FROM (" + mark_of_live_contact(a + ".contact_id") + ") AS b WHERE true" +
           std::string(kAddOne) + ";\n";
}

std::string leave_list(std::string_view r) {
    const std::string a(r);
    return "    UPDATE contact_page_counts SET contacts = contacts - 1 WHERE list_id = " + a +
           ".list_id AND (created_at, id) = (" + mark_of_live_contact(a + ".contact_id") + ");\n";
}

// Where a bulk write began: the last contact id and membership rowid before it. What lies above them is the
// write's own and is counted at its end; the triggers keep the rest, as count_contacts_in_bulk does.
struct BulkStart {
    std::int64_t contact_id = 0;
    std::int64_t membership = 0;
};

std::string members_before(const std::optional<BulkStart>& bulk) {
    return bulk ? " AND lc.rowid <= " + std::to_string(bulk->membership) : std::string();
}

std::string counted_membership(std::string_view r, const std::optional<BulkStart>& bulk) {
    const std::string a(r);
    return a + ".rowid <= " + std::to_string(bulk->membership) + " AND " + a +
           ".contact_id <= " + std::to_string(bulk->contact_id);
}

// ---- cutting a run ----
//
// Every mark has a count in view 0 (the build and each cut write one for every mark they make, and no change
// removes one), so while a run is being cut, the marks above it that have a count are the old ones: the first of
// them is where the run ends.

// The run being cut: its mark, where it ends (none for the newest run) and the number of its live contacts.
struct CutRun {
    Key mark;
    std::optional<Key> upper;
    std::string contacts;
};

// `(c.created_at, c.id)` of a row inside the run.
std::string inside(std::string_view r, const CutRun& cut) {
    const std::string key = "(" + std::string(r) + ".created_at, " + std::string(r) + ".id)";
    std::string where = key + " >= (" + cut.mark.created_at + ", " + cut.mark.id + ")";
    if (cut.upper) where += " AND " + key + " < (" + cut.upper->created_at + ", " + cut.upper->id + ")";
    return where;
}

// The statements that cut a run into pieces of `run` live contacts, the last piece taking the rest; the first
// keeps the run's mark. The new marks are the contacts that begin the other pieces, found by numbering the run's
// contacts in one sort; the pieces' lists' counts are counted over their members, then each piece's count in view
// 0 follows from the numbering. That count comes last: until it is written, the end of the run is still the first
// mark above it with a count.
std::vector<std::string> cut_run(const CutRun& cut, std::int64_t run) {
    const std::string r = std::to_string(run);
    const std::string pieces = "max(" + cut.contacts + " / " + r + ", 1)";
    return {
        "DELETE FROM contact_page_counts WHERE created_at = " + cut.mark.created_at + " AND id = " + cut.mark.id,
        "INSERT INTO contact_page_marks (created_at, id) SELECT q.ca, q.cid FROM (SELECT c.created_at AS ca, c.id "
        "AS cid, row_number() OVER (ORDER BY c.created_at, c.id) - 1 AS n FROM contacts c WHERE " +
            live_from_index("c") + " AND " + inside("c", cut) + ") q WHERE q.n > 0 AND q.n % " + r + " = 0 AND q.n / " +
            r + " < " + pieces,
        "INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT lc.list_id, m.created_at, m.id, "
        "count(*) FROM contacts c JOIN list_contacts lc ON lc.contact_id = c.id JOIN contact_page_marks m ON "
        "(m.created_at, m.id) = (" +
            mark_of(key_of("c")) + ") WHERE " + live_from_index("c") + " AND " + inside("c", cut) +
            " GROUP BY lc.list_id, m.created_at, m.id ON CONFLICT (list_id, created_at, id) DO UPDATE SET contacts = "
            "excluded.contacts",
        "INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT 0, p.created_at, p.id, CASE WHEN "
        "p.k < p.pieces THEN " +
            r + " ELSE " + cut.contacts + " - (p.pieces - 1) * " + r +
            " END FROM (SELECT m.created_at, m.id, row_number() OVER (ORDER BY m.created_at, m.id) AS k, count(*) "
            "OVER () AS pieces FROM contact_page_marks m WHERE " +
            inside("m", cut) +
            ") p WHERE true ON CONFLICT (list_id, created_at, id) DO UPDATE SET contacts = "
            "excluded.contacts",
    };
}

std::string cut_trigger(std::string_view name, bool newest, std::int64_t run) {
    const std::string above = " FROM contact_page_counts u WHERE u.list_id = 0 AND (u.created_at, u.id) > "
                              "(NEW.created_at, NEW.id) ORDER BY u.created_at, u.id LIMIT 1)";
    CutRun cut{key_of("NEW"), std::nullopt, "NEW.contacts"};
    if (!newest) cut.upper = Key{"(SELECT u.created_at" + above, "(SELECT u.id" + above};
    // The run is read again rather than from NEW: the other of the two triggers may have cut it already.
    std::string sql = "CREATE TRIGGER " + std::string(name) +
                      " AFTER UPDATE OF contacts ON contact_page_counts WHEN NEW.list_id = 0 AND NEW.contacts > " +
                      std::to_string(2 * run) +
                      " AND EXISTS (SELECT 1 FROM contact_page_counts k WHERE k.list_id = 0 AND k.created_at = "
                      "NEW.created_at AND k.id = NEW.id AND k.contacts > " +
                      std::to_string(2 * run) + ") AND " + (newest ? "NOT " : "") +
                      "EXISTS (SELECT 1 FROM contact_page_marks u WHERE (u.created_at, u.id) > (NEW.created_at, "
                      "NEW.id)) BEGIN\n";
    for (const auto& statement : cut_run(cut, run))
        sql += "    " + statement + ";\n";
    return sql + "END";
}

// ---- the triggers ----

// Every trigger, each one statement without its final semicolon, as sqlite_master keeps it. With `bulk` they
// leave alone what a bulk write adds and cut no run (see page_contacts_in_bulk).
std::vector<std::string> page_triggers(std::int64_t run, const std::optional<BulkStart>& bulk = std::nullopt) {
    const std::string members = members_before(bulk);
    const std::string old_contact = bulk ? "OLD.id <= " + std::to_string(bulk->contact_id) + " AND " : "";
    std::vector<std::string> t;
    if (!bulk)
        t.push_back("CREATE TRIGGER contact_pages_insert AFTER INSERT ON contacts WHEN " + live("NEW") + " BEGIN\n" +
                    enter_contact("NEW") + "END");
    t.push_back("CREATE TRIGGER contact_pages_update AFTER UPDATE OF id, status, archived_at, created_at ON contacts "
                "WHEN " +
                old_contact + "(" + live("OLD") + " OR " + live("NEW") + ") AND NOT (" + live("OLD") + " AND " +
                live("NEW") + " AND OLD.created_at IS NEW.created_at AND OLD.id = NEW.id) BEGIN\n" +
                leave_contact("OLD", members) + enter_contact("NEW", members) + "END");
    // The memberships go first, while the contact is there to say which run counts them; the cascade of the
    // foreign key would find it gone.
    t.push_back("CREATE TRIGGER contact_pages_delete BEFORE DELETE ON contacts BEGIN\n"
                "    DELETE FROM list_contacts WHERE contact_id = OLD.id;\n"
                "    UPDATE contact_page_counts SET contacts = contacts - 1 WHERE " +
                old_contact + live("OLD") + " AND list_id = 0 AND (created_at, id) = (" + mark_of(key_of("OLD")) +
                ");\nEND");
    const auto when = [&](std::string_view r) { return bulk ? "WHEN " + counted_membership(r, bulk) + " " : ""; };
    t.push_back("CREATE TRIGGER contact_pages_join AFTER INSERT ON list_contacts " + when("NEW") + "BEGIN\n" +
                join_list("NEW") + "END");
    t.push_back("CREATE TRIGGER contact_pages_leave AFTER DELETE ON list_contacts " + when("OLD") + "BEGIN\n" +
                leave_list("OLD") + "END");
    const std::string moved_out = bulk ? counted_membership("OLD", bulk) + " AND " : "";
    const std::string moved_in = bulk ? " AND " + counted_membership("NEW", bulk) : "";
    t.push_back("CREATE TRIGGER contact_pages_move AFTER UPDATE OF list_id, contact_id ON list_contacts BEGIN\n"
                "    UPDATE contact_page_counts SET contacts = contacts - 1 WHERE " +
                moved_out + "list_id = OLD.list_id AND (created_at, id) = (" + mark_of_live_contact("OLD.contact_id") +
                ");\n"
                "    INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT NEW.list_id, "
                "b.created_at, b.id, 1 FROM (" +
                mark_of_live_contact("NEW.contact_id") + ") AS b WHERE true" + moved_in + std::string(kAddOne) +
                ";\nEND");
    t.push_back("CREATE TRIGGER contact_pages_list_delete AFTER DELETE ON email_lists BEGIN\n"
                "    DELETE FROM contact_page_counts WHERE list_id = OLD.id;\n"
                "END");
    if (!bulk) {
        t.push_back(cut_trigger("contact_pages_cut", false, run));
        t.push_back(cut_trigger("contact_pages_cut_newest", true, run));
    }
    return t;
}

constexpr std::string_view kTriggerNames[] = {
    "contact_pages_insert", "contact_pages_update",     "contact_pages_delete",
    "contact_pages_join",   "contact_pages_leave",      "contact_pages_move",
    "contact_pages_cut",    "contact_pages_cut_newest", "contact_pages_list_delete",
};

void drop_triggers(Connection& db) {
    for (const auto name : kTriggerNames)
        db.exec("DROP TRIGGER IF EXISTS " + std::string(name));
}

void create_triggers(Connection& db, const std::vector<std::string>& triggers) {
    for (const auto& trigger : triggers)
        db.exec(trigger);
}

std::int64_t one_integer(Connection& db, std::string_view sql) {
    auto query = db.prepare(sql);
    return query.step() ? query.column<std::int64_t>(0) : 0;
}

// The run length of the file's marks; 0 when it has none.
std::int64_t stored_run(Connection& db) {
    if (one_integer(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('contact_page_marks', 'contact_page_counts', 'contact_page_settings')") != 3)
        return 0;
    return one_integer(db, "SELECT run FROM contact_page_settings WHERE id = 1");
}

bool triggers_current(Connection& db, std::int64_t run) {
    auto stored = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
    for (const auto& trigger : page_triggers(run)) {
        const std::string name = trigger.substr(15, trigger.find(' ', 15) - 15);
        stored.reset();
        stored.bind(1, name);
        if (!stored.step() || stored.is_null(0) || stored.column<std::string>(0) != trigger) return false;
    }
    return one_integer(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                           "'contact!_pages!_%' ESCAPE '!'") == static_cast<std::int64_t>(page_triggers(run).size());
}

// The counts agree with those the contact counts keep: every live contact once, every list between its mailable
// members and all its members, nothing below zero.
bool counts_agree(Connection& db) {
    return one_integer(db, "SELECT (SELECT coalesce(sum(contacts), 0) FROM contact_page_counts WHERE list_id = 0) = "
                           "(SELECT live_contacts FROM contact_counts WHERE id = 1)") == 1 &&
           one_integer(db, "SELECT count(*) FROM email_list_counts n LEFT JOIN (SELECT list_id, sum(contacts) AS s "
                           "FROM contact_page_counts WHERE list_id > 0 GROUP BY list_id) p ON p.list_id = n.list_id "
                           "WHERE coalesce(p.s, 0) NOT BETWEEN n.active_count AND n.contact_count") == 0 &&
           one_integer(db, "SELECT count(*) FROM contact_page_counts WHERE contacts < 0") == 0;
}

// The marks every `run` live contacts in listing order, below them the lowest mark; then the counts. Each run
// but the last holds `run` contacts by construction; a last one shorter than half a run joins the one before.
void fill(Connection& db, std::int64_t run) {
    db.exec("INSERT INTO contact_page_marks (created_at, id) VALUES ('', -9223372036854775807 - 1)");
    db.prepare("INSERT INTO contact_page_marks (created_at, id) SELECT ca, cid FROM (SELECT c.created_at AS ca, c.id "
               "AS cid, row_number() OVER (ORDER BY c.created_at, c.id) - 1 AS n FROM contacts c WHERE " +
               live_from_index("c") + ") WHERE n > 0 AND n % ?1 = 0")
        .bind_all(run)
        .run();
    const std::int64_t total = one_integer(db, "SELECT count(*) FROM contacts c WHERE " + live_from_index("c"));
    std::int64_t marks = one_integer(db, "SELECT count(*) FROM contact_page_marks");
    std::int64_t last = total - (marks - 1) * run;
    if (marks > 1 && last < run / 2) {
        db.exec("DELETE FROM contact_page_marks WHERE (created_at, id) = (SELECT created_at, id FROM "
                "contact_page_marks ORDER BY created_at DESC, id DESC LIMIT 1)");
        --marks;
        last += run;
    }
    db.prepare("INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT 0, created_at, id, ?1 "
               "FROM contact_page_marks")
        .bind_all(run)
        .run();
    db.prepare("UPDATE contact_page_counts SET contacts = ?1 WHERE list_id = 0 AND (created_at, id) = (SELECT "
               "created_at, id FROM contact_page_marks ORDER BY created_at DESC, id DESC LIMIT 1)")
        .bind_all(last)
        .run();
    db.exec("INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT lc.list_id, m.created_at, "
            "m.id, count(*) FROM list_contacts lc JOIN contacts c ON c.id = lc.contact_id JOIN contact_page_marks m "
            "ON (m.created_at, m.id) = (" +
            mark_of(key_of("c")) + ") WHERE " + live("c") + " GROUP BY lc.list_id, m.created_at, m.id");
}

constexpr std::string_view kTables =
    "DROP TABLE IF EXISTS contact_page_counts;\n"
    "DROP TABLE IF EXISTS contact_page_marks;\n"
    "DROP TABLE IF EXISTS contact_page_settings;\n"
    "CREATE TABLE contact_page_settings (id INTEGER PRIMARY KEY CHECK (id = 1), run INTEGER NOT NULL);\n"
    "CREATE TABLE contact_page_marks (\n"
    "    created_at TEXT NOT NULL,\n"
    "    id INTEGER NOT NULL,\n"
    "    PRIMARY KEY (created_at, id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE contact_page_counts (\n"
    "    list_id INTEGER NOT NULL,\n"
    "    created_at TEXT NOT NULL,\n"
    "    id INTEGER NOT NULL,\n"
    "    contacts INTEGER NOT NULL,\n"
    "    PRIMARY KEY (list_id, created_at, id)\n"
    ") WITHOUT ROWID;\n";

// The runs holding more than twice `run` live contacts: mark, number and the mark above (none for the newest run).
// Only texts are kept: the program writes every created_at as one.
struct LongRun {
    std::string created_at;
    std::int64_t id = 0;
    std::int64_t contacts = 0;
    std::optional<std::pair<std::string, std::int64_t>> upper;
};

std::vector<LongRun> long_runs(Connection& db, std::int64_t run) {
    std::vector<LongRun> out;
    auto runs = db.prepare("SELECT p.created_at, p.id, p.contacts, u.created_at, u.id FROM contact_page_counts p "
                           "LEFT JOIN contact_page_marks u ON (u.created_at, u.id) = (SELECT m.created_at, m.id FROM "
                           "contact_page_marks m WHERE (m.created_at, m.id) > (p.created_at, p.id) ORDER BY "
                           "m.created_at, m.id LIMIT 1) WHERE p.list_id = 0 AND p.contacts > ?1");
    runs.bind_all(2 * run);
    while (runs.step()) {
        if (runs.column_type(0) != ColumnType::text) continue;
        LongRun r{runs.column<std::string>(0), runs.column<std::int64_t>(1), runs.column<std::int64_t>(2), {}};
        if (!runs.is_null(3)) {
            if (runs.column_type(3) != ColumnType::text) continue;
            r.upper.emplace(runs.column<std::string>(3), runs.column<std::int64_t>(4));
        }
        out.push_back(std::move(r));
    }
    return out;
}

void cut_long_runs(Connection& db, std::int64_t run) {
    for (const auto& r : long_runs(db, run)) {
        // The keys and the number go in as parameters: ?1, ?2 the run's mark, ?3 its contacts, ?4, ?5 the end.
        CutRun cut{Key{"?1", "?2"}, std::nullopt, "?3"};
        if (r.upper) cut.upper = Key{"?4", "?5"};
        for (const auto& sql : cut_run(cut, run)) {
            auto statement = db.prepare(sql);
            statement.bind(1, r.created_at).bind(2, r.id);
            if (sql.find("?3") != std::string::npos) statement.bind(3, r.contacts);
            if (r.upper && sql.find("?4") != std::string::npos)
                statement.bind(4, r.upper->first).bind(5, r.upper->second);
            statement.run();
        }
    }
}

// The newest mark, when it is a text (as the program writes every created_at).
std::optional<std::pair<std::string, std::int64_t>> newest_mark(Connection& db) {
    auto query = db.prepare("SELECT created_at, id FROM contact_page_marks ORDER BY created_at DESC, id DESC LIMIT 1");
    if (!query.step() || query.column_type(0) != ColumnType::text) return std::nullopt;
    return std::pair(query.column<std::string>(0), query.column<std::int64_t>(1));
}

// Whether a contact the bulk write added lies below the newest run.
bool added_below(Connection& db, const BulkStart& start, const std::pair<std::string, std::int64_t>& newest) {
    auto query = db.prepare("SELECT EXISTS (SELECT 1 FROM contacts c WHERE c.id > ?1 AND (c.created_at, c.id) < "
                            "(?2, ?3))");
    query.bind_all(start.contact_id, newest.first, newest.second);
    query.step();
    return query.column<std::int64_t>(0) != 0;
}

// The memberships the bulk write added (or moved onto a contact it added), each in its contact's run; with
// `below`, only those of contacts below that mark, whose memberships the bulk write had not added themselves.
void count_added_memberships(Connection& db, const BulkStart& start,
                             const std::optional<std::pair<std::string, std::int64_t>>& below) {
    // `+contact_id` keeps the rowid range: the contact index would walk every older membership.
    const std::string added = below ? "SELECT list_id, contact_id FROM list_contacts WHERE rowid > ?2 AND "
                                      "+contact_id <= ?1"
                                    : "SELECT list_id, contact_id FROM list_contacts WHERE rowid > ?2 UNION ALL "
                                      "SELECT list_id, contact_id FROM list_contacts WHERE contact_id > ?1 AND "
                                      "+rowid <= ?2";
    auto statement = db.prepare(
        "INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT lc.list_id, m.created_at, m.id, "
        "count(*) FROM (" +
        added + ") lc JOIN contacts c ON c.id = lc.contact_id JOIN contact_page_marks m ON (m.created_at, m.id) = (" +
        mark_of(key_of("c")) + ") WHERE " + live("c") + (below ? " AND (c.created_at, c.id) < (?3, ?4)" : "") +
        " GROUP BY lc.list_id, m.created_at, m.id" + std::string(kAddOne));
    statement.bind_all(start.contact_id, start.membership);
    if (below) statement.bind(3, below->first).bind(4, below->second);
    statement.run();
}

// Counts the newest run again from its rows in every view, numbering its live contacts once into a temporary
// table, and cuts it into pieces of `run` when it holds more than twice that many.
void count_newest_run(Connection& db, std::int64_t run, const std::pair<std::string, std::int64_t>& newest) {
    db.exec("DROP TABLE IF EXISTS temp.contact_page_run; CREATE TEMP TABLE contact_page_run (n INTEGER PRIMARY KEY, "
            "id INTEGER NOT NULL, created_at)");
    db.prepare("INSERT INTO temp.contact_page_run (n, id, created_at) SELECT row_number() OVER (ORDER BY "
               "c.created_at, c.id) - 1, c.id, c.created_at FROM contacts c WHERE " +
               live_from_index("c") + " AND (c.created_at, c.id) >= (?1, ?2)")
        .bind_all(newest.first, newest.second)
        .run();
    const std::int64_t total = one_integer(db, "SELECT count(*) FROM temp.contact_page_run");
    const std::int64_t pieces = total > 2 * run ? total / run : 1;
    const auto run_sql = [&](const std::string& sql) {
        // ?1, ?2 the newest mark, ?3 the run length, ?4 the pieces, ?5 the contacts.
        auto statement = db.prepare(sql);
        for (int i = 1; i <= 5; ++i) {
            if (sql.find("?" + std::to_string(i)) == std::string::npos) continue;
            if (i == 1) statement.bind(1, newest.first);
            if (i == 2) statement.bind(2, newest.second);
            if (i == 3) statement.bind(3, run);
            if (i == 4) statement.bind(4, pieces);
            if (i == 5) statement.bind(5, total);
        }
        statement.run();
    };
    // A piece's mark: the newest mark for the first, else the contact that begins it.
    const std::string piece_mark = "iif(p.g = 0, ?1, f.created_at), iif(p.g = 0, ?2, f.id)";
    run_sql("DELETE FROM contact_page_counts WHERE created_at = ?1 AND id = ?2");
    run_sql("INSERT INTO contact_page_marks (created_at, id) SELECT created_at, id FROM temp.contact_page_run WHERE "
            "n > 0 AND n % ?3 = 0 AND n / ?3 < ?4");
    run_sql("INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT lc.list_id, " + piece_mark +
            ", count(*) FROM (SELECT r.id AS cid, min(r.n / ?3, ?4 - 1) AS g FROM temp.contact_page_run r) p JOIN "
            "list_contacts lc ON lc.contact_id = p.cid LEFT JOIN temp.contact_page_run f ON f.n = p.g * ?3 WHERE "
            "true GROUP BY lc.list_id, p.g ON CONFLICT (list_id, created_at, id) DO UPDATE SET contacts = "
            "excluded.contacts");
    run_sql("INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT 0, " + piece_mark +
            ", iif(p.g < ?4 - 1, ?3, ?5 - (?4 - 1) * ?3) FROM (WITH RECURSIVE pieces(g) AS (SELECT 0 UNION ALL "
            "SELECT g + 1 FROM pieces WHERE g + 1 < ?4) SELECT g FROM pieces) p LEFT JOIN temp.contact_page_run f ON "
            "f.n = p.g * ?3 WHERE true ON CONFLICT (list_id, created_at, id) DO UPDATE SET contacts = "
            "excluded.contacts");
    db.exec("DROP TABLE temp.contact_page_run");
}

} // namespace

void rebuild_contact_pages(Connection& db, std::int64_t run) {
    Transaction tx(db);
    drop_triggers(db);
    db.exec(kTables);
    db.prepare("INSERT INTO contact_page_settings (id, run) VALUES (1, ?1)").bind_all(run).run();
    fill(db, run);
    // Built after the fill, which is faster than keeping it row by row; a cut finds a run's counts of every list.
    db.exec("CREATE INDEX idx_contact_page_counts_mark ON contact_page_counts(created_at, id)");
    create_triggers(db, page_triggers(run));
    tx.commit();
}

void ensure_contact_pages(Connection& db) {
    std::int64_t run = 0;
    bool trusted = false;
    try {
        run = stored_run(db);
        trusted = run > 1 && triggers_current(db, run) && counts_agree(db);
    } catch (const SqliteError&) {
        trusted = false; // a damaged structure is simply built again
    }
    if (trusted) return;
    run_step("Unable to build the contact page positions: ",
             [&] { rebuild_contact_pages(db, run > 1 ? run : kContactPageRun); });
}

void page_contacts_in_bulk(Connection& db, const std::function<void()>& write) {
    const std::int64_t run = stored_run(db);
    if (run <= 1) return write();
    BulkStart start;
    {
        auto last = db.prepare("SELECT (SELECT coalesce(max(id), 0) FROM contacts), (SELECT coalesce(max(rowid), 0) "
                               "FROM list_contacts)");
        last.step();
        start = {last.column<std::int64_t>(0), last.column<std::int64_t>(1)};
    }
    drop_triggers(db);
    create_triggers(db, page_triggers(run, start));
    write();
    // The transaction holds the write lock, so every row above the old last ones is one this write added. Its
    // contacts take the time of the write, so they are nearly always the newest: that run is then counted again
    // whole, at the cost of one sort, instead of finding every new contact's run.
    if (const auto newest = newest_mark(db); newest && !added_below(db, start, *newest)) {
        count_added_memberships(db, start, newest);
        count_newest_run(db, run, *newest);
    } else {
        db.prepare("INSERT INTO contact_page_counts (list_id, created_at, id, contacts) SELECT 0, m.created_at, m.id, "
                   "count(*) FROM contacts c JOIN contact_page_marks m ON (m.created_at, m.id) = (" +
                   mark_of(key_of("c")) + ") WHERE c.id > ?1 AND " + live("c") + " GROUP BY m.created_at, m.id" +
                   std::string(kAddOne))
            .bind_all(start.contact_id)
            .run();
        count_added_memberships(db, start, std::nullopt);
    }
    cut_long_runs(db, run);
    drop_triggers(db);
    create_triggers(db, page_triggers(run));
}

} // namespace quill::storage
