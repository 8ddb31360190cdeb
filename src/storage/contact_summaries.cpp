#include "storage/contact_summaries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/migrations.h"

namespace quill::storage {
namespace {

// The rules over one contact row, written for the row alias (NEW, OLD or a table alias). Each answers 0 or 1,
// never NULL, so that it can be added to a count.
std::string live(std::string_view r) {
    const std::string a(r);
    return "iif(" + a + ".status <> 'deleted' AND " + a + ".archived_at IS NULL, 1, 0)";
}

std::string active(std::string_view r) {
    const std::string a(r);
    return "iif(" + a + ".status = 'subscribed' AND " + a + ".archived_at IS NULL AND " + a +
           ".consent <> 'opt_out' AND " + a + ".email <> '' AND " + a +
           ".verification_status NOT IN ('invalid', 'incomplete'), 1, 0)";
}

// The mailable rule of the contact a membership names; 0 when the contact is gone.
std::string member_active(std::string_view contact_id) {
    return "coalesce((SELECT " + active("c") + " FROM contacts c WHERE c.id = " + std::string(contact_id) + "), 0)";
}

// The text the search index holds for a contact: the four searched columns on lines of their own. When the display
// name is the names joined by a space, as the program writes it, it already holds both, so they are left out: a
// smaller index costs less to keep on every save and import. Every match of a searched column is a match of this
// text, which is all the index has to promise: the search tests its own condition on every row the index gives.
std::string search_text(std::string_view r) {
    const std::string a(r);
    return a + ".email || char(10) || CASE WHEN " + a + ".display_name = " + a + ".first_name || ' ' || " + a +
           ".last_name OR (" + a + ".last_name = '' AND " + a + ".display_name = " + a + ".first_name) OR (" + a +
           ".first_name = '' AND " + a + ".display_name = " + a + ".last_name) THEN " + a + ".display_name ELSE " + a +
           ".first_name || char(10) || " + a + ".last_name || char(10) || " + a + ".display_name END";
}

// Where a bulk write began: the last contact id and the last membership rowid before it. The contacts above the
// first and the memberships above the second (or naming such a contact) are the write's own, counted together at
// its end; the triggers keep only the counts of the rest.
struct CountedUpTo {
    std::int64_t contact_id = 0;
    std::int64_t membership = 0;
};

// `condition` alone, or with `guard` before it when the triggers are swapped for a bulk write.
std::string guarded(const std::string& guard, const std::string& condition) {
    return guard.empty() ? condition : guard + " AND (" + condition + ")";
}

// A membership counted by the triggers during a bulk write: one that was there before it, of a contact that was.
std::string counted_membership(std::string_view r, const std::optional<CountedUpTo>& up_to) {
    if (!up_to) return {};
    const std::string a(r);
    return a + ".rowid <= " + std::to_string(up_to->membership) + " AND " + a +
           ".contact_id <= " + std::to_string(up_to->contact_id);
}

std::string counted_contact(std::string_view r, const std::optional<CountedUpTo>& up_to) {
    return up_to ? std::string(r) + ".id <= " + std::to_string(up_to->contact_id) : std::string();
}

// `clause` with " AND guard" added when there is a guard.
std::string and_also(const std::string& clause, const std::string& guard) {
    return guard.empty() ? clause : clause + " AND " + guard;
}

// The triggers that keep the counts in step. With `up_to` they leave alone what a bulk write adds (see
// CountedUpTo), which count_contacts_in_bulk adds at its end.
std::string count_triggers(const std::optional<CountedUpTo>& up_to = std::nullopt) {
    const std::string live_change = live("NEW") + " - " + live("OLD");
    const std::string active_change = active("NEW") + " - " + active("OLD");
    const std::string old_members = up_to ? " AND rowid <= " + std::to_string(up_to->membership) : std::string();
    return
        // A contact that is neither live nor active moves no count: most imports of unsubscribed rows write
        // nothing more. A bulk write's contacts are counted at its end, so it goes without: a trigger costs its
        // program on every row even when its condition says no.
        (up_to ? std::string()
               : "CREATE TRIGGER contact_counts_insert AFTER INSERT ON contacts WHEN " + live("NEW") +
                     " BEGIN\n"
                     "    UPDATE contact_counts SET live_contacts = live_contacts + 1, active_contacts = "
                     "active_contacts + " +
                     active("NEW") +
                     " WHERE id = 1;\n"
                     "END;\n") +
        "CREATE TRIGGER contact_counts_update AFTER UPDATE OF status, archived_at, consent, email, "
        "verification_status ON contacts WHEN " +
        guarded(counted_contact("OLD", up_to),
                live("NEW") + " <> " + live("OLD") + " OR " + active("NEW") + " <> " + active("OLD")) +
        " BEGIN\n"
        "    UPDATE contact_counts SET live_contacts = live_contacts + " +
        live_change + ", active_contacts = active_contacts + " + active_change +
        " WHERE id = 1;\n"
        "    UPDATE email_list_counts SET active_count = active_count + " +
        active_change + " WHERE list_id IN (SELECT list_id FROM list_contacts WHERE contact_id = NEW.id" + old_members +
        ");\n"
        "END;\n"
        // The memberships go first, while the contact is still there to say whether it was mailable; the
        // cascade of the foreign key then finds none left.
        "CREATE TRIGGER contact_counts_delete BEFORE DELETE ON contacts BEGIN\n"
        "    DELETE FROM list_contacts WHERE contact_id = OLD.id;\n"
        "    UPDATE contact_counts SET live_contacts = live_contacts - " +
        live("OLD") + ", active_contacts = active_contacts - " + active("OLD") + " " +
        and_also("WHERE id = 1", counted_contact("OLD", up_to)) +
        ";\n"
        "END;\n"
        "CREATE TRIGGER email_list_counts_join AFTER INSERT ON list_contacts " +
        (up_to ? "WHEN " + counted_membership("NEW", up_to) + " " : std::string()) +
        "BEGIN\n"
        "    UPDATE email_list_counts SET contact_count = contact_count + 1, active_count = active_count + " +
        member_active("NEW.contact_id") +
        " WHERE list_id = NEW.list_id;\n"
        "END;\n"
        "CREATE TRIGGER email_list_counts_leave AFTER DELETE ON list_contacts " +
        (up_to ? "WHEN " + counted_membership("OLD", up_to) + " " : std::string()) +
        "BEGIN\n"
        "    UPDATE email_list_counts SET contact_count = contact_count - 1, active_count = active_count - " +
        member_active("OLD.contact_id") + " " +
        and_also("WHERE list_id = OLD.list_id", counted_membership("OLD", up_to)) +
        ";\n"
        "END;\n"
        "CREATE TRIGGER email_list_counts_move AFTER UPDATE OF list_id, contact_id ON list_contacts BEGIN\n"
        "    UPDATE email_list_counts SET contact_count = contact_count - 1, active_count = active_count - " +
        member_active("OLD.contact_id") + " " +
        and_also("WHERE list_id = OLD.list_id", counted_membership("OLD", up_to)) +
        ";\n"
        "    UPDATE email_list_counts SET contact_count = contact_count + 1, active_count = active_count + " +
        member_active("NEW.contact_id") + " " +
        and_also("WHERE list_id = NEW.list_id", counted_membership("NEW", up_to)) +
        ";\n"
        "END;\n";
}

constexpr std::string_view kDropCountTriggers = "DROP TRIGGER IF EXISTS contact_counts_insert; "
                                                "DROP TRIGGER contact_counts_update; "
                                                "DROP TRIGGER contact_counts_delete; "
                                                "DROP TRIGGER email_list_counts_join; "
                                                "DROP TRIGGER email_list_counts_leave; "
                                                "DROP TRIGGER email_list_counts_move;";

std::string counts_script() {
    return "CREATE TABLE contact_counts (\n"
           "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
           "    live_contacts INTEGER NOT NULL,\n"
           "    active_contacts INTEGER NOT NULL\n"
           ");\n"
           "CREATE TABLE email_list_counts (\n"
           "    list_id INTEGER PRIMARY KEY,\n"
           "    contact_count INTEGER NOT NULL,\n"
           "    active_count INTEGER NOT NULL\n"
           ");\n"
           "INSERT INTO contact_counts (id, live_contacts, active_contacts) SELECT 1, coalesce(sum(" +
           live("c") + "), 0), coalesce(sum(" + active("c") +
           "), 0) FROM contacts c;\n"
           "INSERT INTO email_list_counts (list_id, contact_count, active_count)\n"
           "    SELECT l.id, count(lc.contact_id), coalesce(sum(" +
           active("c") +
           "), 0) FROM email_lists l LEFT JOIN list_contacts lc ON lc.list_id = l.id\n"
           "    LEFT JOIN contacts c ON c.id = lc.contact_id GROUP BY l.id;\n"
           "CREATE TRIGGER email_list_counts_list_insert AFTER INSERT ON email_lists BEGIN\n"
           "    INSERT OR IGNORE INTO email_list_counts (list_id, contact_count, active_count) VALUES (NEW.id, 0, 0);\n"
           "END;\n"
           "CREATE TRIGGER email_list_counts_list_delete AFTER DELETE ON email_lists BEGIN\n"
           "    DELETE FROM email_list_counts WHERE list_id = OLD.id;\n"
           "END;\n" +
           count_triggers();
}

// What a bulk write added, counted over its own rows (?1 and ?2 are CountedUpTo): its live and mailable contacts,
// and per list its memberships and their mailable contacts, as they stand at the end of the write. Each half of
// the memberships' is one range of an index (`+rowid` keeps the second on the contact index), never a scan.
std::string count_added_contacts() {
    return "UPDATE contact_counts SET live_contacts = live_contacts + d.live, active_contacts = active_contacts + "
           "d.active FROM (SELECT coalesce(sum(" +
           live("c") + "), 0) AS live, coalesce(sum(" + active("c") +
           "), 0) AS active FROM contacts c WHERE c.id > ?1) AS d WHERE id = 1";
}

std::string count_added_memberships() {
    return "UPDATE email_list_counts SET contact_count = contact_count + d.members, active_count = active_count + "
           "d.active FROM (SELECT lc.list_id AS list_id, count(*) AS members, coalesce(sum(" +
           active("c") +
           "), 0) AS active FROM (SELECT list_id, contact_id FROM list_contacts WHERE rowid > ?2 UNION ALL SELECT "
           "list_id, contact_id FROM list_contacts WHERE contact_id > ?1 AND +rowid <= ?2) lc LEFT JOIN contacts c ON "
           "c.id = lc.contact_id GROUP BY lc.list_id) AS d WHERE email_list_counts.list_id = d.list_id";
}

std::string changed_search_text() {
    return search_text("OLD") + " IS NOT " + search_text("NEW");
}

// The triggers that keep the search index in step, row by row.
std::string search_triggers() {
    const std::string forget = "INSERT INTO contact_search (contact_search, rowid, body) VALUES ('delete', OLD.id, " +
                               search_text("OLD") + ");\n";
    const std::string learn = "INSERT INTO contact_search (rowid, body) VALUES (NEW.id, " + search_text("NEW") + ");\n";
    const std::string changed = changed_search_text();
    return "CREATE TRIGGER contact_search_insert AFTER INSERT ON contacts BEGIN\n    " + learn +
           "END;\n"
           "CREATE TRIGGER contact_search_update AFTER UPDATE OF email, first_name, last_name, display_name ON "
           "contacts WHEN " +
           changed + " BEGIN\n    " + forget + "    " + learn +
           "END;\n"
           "CREATE TRIGGER contact_search_delete AFTER DELETE ON contacts BEGIN\n    " +
           forget + "END;\n";
}

constexpr std::string_view kDropSearchTriggers = "DROP TRIGGER IF EXISTS contact_search_insert; "
                                                 "DROP TRIGGER IF EXISTS contact_search_update; "
                                                 "DROP TRIGGER IF EXISTS contact_search_delete;";

// While a bulk write runs, the indexed contacts it changes or deletes are noted with the text the index holds for
// them (their first before the write), in a table and triggers of this connection alone. The index itself is left
// alone until the end: each statement that writes to it inside a savepoint makes it write out what it holds.
std::string stale_search_script(std::int64_t indexed_up_to) {
    const std::string indexed = "OLD.id <= " + std::to_string(indexed_up_to);
    const std::string note =
        "INSERT OR IGNORE INTO contact_search_stale (id, body) VALUES (OLD.id, " + search_text("OLD") + ");\n";
    return "CREATE TEMP TABLE contact_search_stale (id INTEGER PRIMARY KEY, body TEXT);\n"
           "CREATE TEMP TRIGGER contact_search_stale_update AFTER UPDATE OF email, first_name, last_name, "
           "display_name ON main.contacts WHEN " +
           indexed + " AND (" + changed_search_text() + ") BEGIN\n    " + note +
           "END;\n"
           "CREATE TEMP TRIGGER contact_search_stale_delete AFTER DELETE ON main.contacts WHEN " +
           indexed + " BEGIN\n    " + note + "END;\n";
}

constexpr std::string_view kDropStaleSearch = "DROP TRIGGER temp.contact_search_stale_update; "
                                              "DROP TRIGGER temp.contact_search_stale_delete; "
                                              "DROP TABLE temp.contact_search_stale;";

std::string search_script() {
    return "CREATE VIEW contact_search_text AS SELECT c.id AS id, " + search_text("c") +
           " AS body FROM contacts c;\n"
           // The index keeps no copy of the text (it reads it through the view), and no positions: the search
           // tests every row it gives, so candidates holding every trigram of the pattern are all it needs.
           "CREATE VIRTUAL TABLE contact_search USING fts5(body, content = 'contact_search_text', "
           "content_rowid = 'id', tokenize = 'trigram', detail = 'none');\n"
           "INSERT INTO contact_search (contact_search) VALUES ('rebuild');\n"
           // How many contacts hold each trigram, so that a search can start from its rarest ones.
           "CREATE VIRTUAL TABLE contact_search_vocab USING fts5vocab(contact_search, row);\n" +
           search_triggers();
}

bool exists(Connection& db, std::string_view name) {
    auto query = db.prepare("SELECT 1 FROM sqlite_master WHERE name = ?1");
    query.bind(1, name);
    return query.step();
}

void build_once(Connection& db, std::string_view marker, const std::string& script, std::string_view prefix) {
    run_step(prefix, [&] {
        if (exists(db, marker)) return;
        Transaction tx(db);
        db.exec(script);
        tx.commit();
    });
}

} // namespace

void ensure_contact_summaries(Connection& db) {
    build_once(db, "contact_counts", counts_script(), "Unable to build the contact counts: ");
    build_once(db, "contact_search", search_script(), "Unable to build the contact search index: ");
}

void index_contacts_in_bulk(Connection& db, const std::function<void()>& write) {
    std::int64_t indexed_up_to = 0;
    {
        auto last = db.prepare("SELECT coalesce(max(id), 0) FROM contacts");
        last.step();
        indexed_up_to = last.column<std::int64_t>(0);
    }
    db.exec(std::string(kDropSearchTriggers) + stale_search_script(indexed_up_to));
    write();
    // The noted contacts lose the text the index holds and gain the one they have now, unless they are gone.
    db.exec("INSERT INTO contact_search (contact_search, rowid, body) "
            "SELECT 'delete', id, body FROM temp.contact_search_stale;\n"
            "INSERT INTO contact_search (rowid, body) SELECT t.id, t.body FROM temp.contact_search_stale s "
            "JOIN contact_search_text t ON t.id = s.id;");
    // The transaction holds the write lock, so every contact above the old last id is one this write added.
    db.prepare("INSERT INTO contact_search (rowid, body) SELECT id, body FROM contact_search_text WHERE id > ?1")
        .bind_all(indexed_up_to)
        .run();
    db.exec(std::string(kDropStaleSearch) + std::string(kDropSearchTriggers) + search_triggers());
}

void count_contacts_in_bulk(Connection& db, const std::function<void()>& write) {
    CountedUpTo up_to;
    {
        auto last = db.prepare("SELECT (SELECT coalesce(max(id), 0) FROM contacts), (SELECT coalesce(max(rowid), 0) "
                               "FROM list_contacts)");
        last.step();
        up_to = {last.column<std::int64_t>(0), last.column<std::int64_t>(1)};
    }
    db.exec(std::string(kDropCountTriggers) + count_triggers(up_to));
    write();
    // The transaction holds the write lock, so every row above the old last ones is one this write added.
    db.prepare(count_added_contacts()).bind_all(up_to.contact_id).run();
    db.prepare(count_added_memberships()).bind_all(up_to.contact_id, up_to.membership).run();
    db.exec(std::string(kDropCountTriggers) + count_triggers());
}

} // namespace quill::storage
