// Times recipient counting and queueing for a large campaign. Prints one line per measure; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "campaigns/lifecycle/recipients.h"
#include "storage/database.h"

namespace {

using quill::storage::open_database;

constexpr int kContacts = 100'000;
constexpr int kSuppressions = 50'000;

// One campaign over two lists that together hold every contact; a fiftieth of the addresses appear twice in
// another letter case. Half the suppressions name contacts (a fifth of those list-scoped), the rest other
// addresses, and they are written in upper case so that every match folds case.
void populate(const std::filesystem::path& path) {
    auto db = open_database(path);
    quill::storage::Transaction tx(db);
    db.exec("INSERT INTO email_lists (id, name) VALUES (1, 'Everyone'), (2, 'Recent'), (3, 'Other');"
            "INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Big', 'Hello', 1);"
            "INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (1, 2)");
    const std::string n = std::to_string(kContacts);
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
            ") INSERT INTO contacts (email, consent_source, status) SELECT CASE WHEN i % 50 = 0 THEN "
            "'User' || (i - 1) || '@Example.com' ELSE 'user' || i || '@example.com' END, 'import', "
            "CASE WHEN i % 20 = 0 THEN 'unsubscribed' ELSE 'subscribed' END FROM n");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 1, id FROM contacts WHERE id % 2 = 0");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 2, id FROM contacts WHERE id % 2 = 1");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kSuppressions) +
            ") INSERT INTO suppressions (email, scope, list_id, reason) SELECT CASE WHEN i % 2 = 0 THEN "
            "upper('user' || i || '@example.com') ELSE 'GONE' || i || '@ELSEWHERE.TEST' END, "
            "CASE WHEN i % 10 = 0 THEN 'list' ELSE 'global' END, CASE WHEN i % 10 = 0 THEN 1 + (i % 3) END, "
            "'bounce' FROM n");
    tx.commit();
}

// The median of five runs, in seconds; `prepare` runs untimed before each.
double median_seconds(const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        prepare();
        const auto started = std::chrono::steady_clock::now();
        work();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / ("bench-campaigns-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto path = quill::storage::init_database(folder);
    populate(path);

    std::int64_t counted = 0;
    std::int64_t queued = 0;
    const double count_s = median_seconds([] {},
                                          [&] {
                                              auto db = open_database(path);
                                              counted = quill::lifecycle::count_campaign_recipients(db, 1);
                                          });
    const double queue_s =
        median_seconds([&] { open_database(path).exec("DELETE FROM deliveries"); },
                       [&] {
                           auto db = open_database(path);
                           quill::storage::Transaction tx(db, quill::storage::Transaction::Mode::deferred);
                           queued = quill::lifecycle::queue_eligible_deliveries(db, 1);
                           tx.commit();
                       });
    std::printf("count_campaign_recipients: %lld recipients of %d contacts, %d suppressions: %.3f s\n",
                static_cast<long long>(counted), kContacts, kSuppressions, count_s);
    std::printf("queue_eligible_deliveries: %lld rows: %.3f s\n", static_cast<long long>(queued), queue_s);
    std::filesystem::remove_all(folder);
    return 0;
}
