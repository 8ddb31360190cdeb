// Times the read commands of the contacts page on a large file. Prints one line per measure; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "contacts/contact_query.h"
#include "contacts/email_lists.h"
#include "contacts/suppressions.h"
#include "storage/database.h"

namespace {

using quill::storage::open_database;

// Fills a scratch database with generated rows, then times read functions of the contacts code
// against it. main creates a temporary folder, lets init_database set up the file there and hands
// its path to populate, which must come second because it inserts into existing tables. A measure
// pairs a label with a callable, and median_ms runs that callable five times. Indented labels mark
// a bare SQL statement, a yardstick for the measure printed just above it.
constexpr int kContacts = 1'000'000;
constexpr int kSuppressions = 60'000;

// A file as a few years of imports leave it: contacts written in batches that share one second, a tenth of them
// unsubscribed, some archived or deleted, one list of everyone and a small list of a thousand; and a suppression list
// of a few imports, global and per list.
void populate(const std::filesystem::path& path) {
    auto db = open_database(path);
    quill::storage::Transaction tx(db);
    db.exec("INSERT INTO email_lists (id, name) VALUES (1, 'Everyone'), (2, 'Small')");
    // The recursion ends when i reaches kContacts, so i runs from 1 to 1,000,000. The first
    // matching WHEN wins: i = 170 divides by both 10 and 17 and becomes 'unsubscribed', not
    // 'deleted'. With no ELSE, archived_at stays NULL unless 13 divides i. i / 50 is integer
    // division, so contacts 50 to 99 share one created_at.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kContacts) +
            ") INSERT INTO contacts (email, first_name, last_name, display_name, consent_source, status, "
            "archived_at, created_at) SELECT 'user' || i || '@example.com', 'First' || (i % 100), "
            "'Last' || (i % 1000), 'First Last', 'import', CASE WHEN i % 10 = 0 THEN 'unsubscribed' "
            "WHEN i % 17 = 0 THEN 'deleted' ELSE 'subscribed' END, CASE WHEN i % 13 = 0 THEN '2025-01-01 00:00:00' "
            "END, datetime('2024-01-01', '+' || (i / 50) || ' seconds') FROM n");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 1, id FROM contacts");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 2, id FROM contacts WHERE id % 1000 = 7");
    // Rows divisible by 3 belong to list 1 + i % 2, so i = 3 goes to list 2 and i = 6 to list 1;
    // the others are global with a NULL list_id. i / 9000 yields 0 to 6, so 60,000 rows share
    // seven timestamps.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kSuppressions) +
        ") INSERT INTO suppressions (email, scope, list_id, reason, created_at) SELECT 'user' || i || "
        "'@example.com', CASE WHEN i % 3 = 0 THEN 'list' ELSE 'global' END, CASE WHEN i % 3 = 0 THEN 1 + i % 2 END, "
        "CASE i % 2 WHEN 0 THEN 'Asked to be removed.' ELSE 'Bounced hard twice.' END, "
        "datetime('2024-05-01', '+' || (i / 9000) || ' seconds') FROM n");
    tx.commit();
}

// The median of five runs, in milliseconds.
double median_ms(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto started = std::chrono::steady_clock::now();
        work();
        runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(runs.begin(), runs.end());
    // With five sorted values index 2 is the middle, so a single slow run, such as a first one on
    // a cold cache, does not move the result.
    return runs[runs.size() / 2];
}

// Opens the file anew on each call, so opening and preparing are part of the time. Rows are
// stepped through but no column is read, which leaves out the cost of building results.
void plain_statement(const std::filesystem::path& path, const std::string& sql) {
    auto db = open_database(path);
    auto query = db.prepare(sql);
    while (query.step()) {
    }
}

} // namespace

int main() {
    // mkdtemp overwrites the six X's in place, so this has to be a writable string, and folder
    // must be taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-bench-contacts-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    int status = 0;
    try {
        quill::core::AppState state;
        state.database_path = quill::storage::init_database(folder);
        populate(state.database_path);
        const std::string columns(quill::contacts::kContactColumns);
        const std::string plain_page = "SELECT " + columns +
                                       " FROM contacts c WHERE c.status <> 'deleted' AND c.archived_at IS NULL "
                                       "ORDER BY c.created_at DESC LIMIT 1000";
        auto query = [&](auto&& fill) {
            quill::records::ContactQuery q;
            fill(q);
            // q is copied because it dies when the outer lambda returns; state is held by
            // reference and outlives the measures.
            return [&state, q] { quill::contacts::list_contacts(state, q); };
        };
        struct Measure {
            const char* name;
            std::function<void()> work;
        };
        const Measure measures[] = {
            {"list_contacts, first page of 1000", query([](auto& q) { q.limit = 1000; })},
            {"  (plain statement, status <> 'deleted')", [&] { plain_statement(state.database_path, plain_page); }},
            {"list_contacts, list of everyone, 1000", query([](auto& q) {
                 q.limit = 1000;
                 q.list_id = 1;
             })},
            {"list_contacts, list of 1000, 1000", query([](auto& q) {
                 q.limit = 1000;
                 q.list_id = 2;
             })},
            {"list_contacts, archived, 1000", query([](auto& q) {
                 q.limit = 1000;
                 q.archived = true;
             })},
            {"list_contacts, search one address, 20", query([](auto& q) {
                 q.limit = 20;
                 // 123457 is divisible by none of 10, 13 and 17, so this contact is subscribed and
                 // not archived.
                 q.search = "user123457@";
             })},
            {"list_contacts, offset 100000, 1000", query([](auto& q) {
                 q.limit = 1000;
                 q.offset = 100000;
             })},
            {"count_contacts", [&] { quill::contacts::count_contacts(state); }},
            {"list_email_lists (1,001,000 memberships)", [&] { quill::contacts::list_email_lists(state); }},
            {"list_suppressions (60,000)", [&] { quill::contacts::list_suppressions_json(state); }},
            {"  (plain statement)",
             [&] {
                 plain_statement(state.database_path, "SELECT id, email, scope, list_id, reason, created_at FROM "
                                                      "suppressions ORDER BY created_at DESC, id DESC");
             }},
        };
        std::printf("%d contacts\n", kContacts);
        for (const auto& m : measures)
            std::printf("%-44s %9.1f ms\n", m.name, median_ms(m.work));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    // Reached after a caught exception too. Passing an error_code keeps a failed removal from
    // throwing, so status still decides the exit code.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
