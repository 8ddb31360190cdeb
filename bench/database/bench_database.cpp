// Times init_database on a large file. Prints one line per measure; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "storage/database.h"

namespace {

using quill::storage::init_database;
using quill::storage::open_database;

// Measures init_database three times in one scratch folder: with no database there yet, on the
// file once it is filled with rows, and again on that same file. populate has to run between the
// first and second call, since it inserts into tables that the first one sets up. The results are
// printed together at the end, so a failure on the way leaves just the error message.
constexpr int kContacts = 1'000'000;
constexpr int kDeliveries = 200'000;
constexpr int kCampaigns = 4;

// Contacts written the way an import of an older version left them: display names still to be derived, lead
// sources to be taken over; one campaign running with a few messages caught in the middle of sending.
void populate(const std::filesystem::path& path) {
    auto db = open_database(path);
    quill::storage::Transaction tx(db);
    db.exec("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
            "verification_recipient) VALUES (1, 'Main', 'smtp.test', 587, 'starttls', 'u', 'a@test', 'a@test')");
    db.exec("INSERT INTO email_lists (id, name) VALUES (1, 'Everyone')");
    // The divisors 3 and 5 produce all four mixes of names: i = 3 has both, i = 5 has neither, i =
    // 15 has only a first name and i = 1 only a last name.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kContacts) +
            ") INSERT INTO contacts (email, first_name, last_name, purpose, consent_source, phone, country) "
            "SELECT 'user' || i || '@example.com', CASE WHEN i % 3 = 0 THEN 'First' ELSE '' END, "
            "CASE WHEN i % 5 = 0 THEN '' ELSE 'Last' || (i % 1000) END, CASE WHEN i % 7 = 0 THEN 'Webinar' ELSE '' "
            "END, 'import', '+6012' || i, 'MY' FROM n");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 1, id FROM contacts");
    for (int c = 1; c <= kCampaigns; ++c) {
        db.exec("INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (" + std::to_string(c) +
                ", 'Campaign', 'Hello', 1, '" + (c == 1 ? "running" : "completed") + "')");
    }
    // kDeliveries must divide evenly by kCampaigns. The insert below computes the campaign as 1 +
    // (id - 1) / 50,000, so id 50,000 falls to campaign 1 and id 50,001 to campaign 2; a remainder
    // would spill into a campaign 5 that has no row.
    const int per_campaign = kDeliveries / kCampaigns;
    // The first WHEN wins: id 100 is 'sending' and id 150 'retrying', while id 50,100 lies past
    // the running campaign and so is 'retrying' too. That leaves 500 deliveries in 'sending', all
    // of them in campaign 1.
    db.exec("INSERT INTO deliveries (campaign_id, contact_id, smtp_account_id, status, sent_at) "
            "SELECT 1 + (id - 1) / " +
            std::to_string(per_campaign) +
            ", id, 1, "
            "CASE WHEN id % 100 = 0 AND id <= " +
            std::to_string(per_campaign) +
            " THEN 'sending' "
            "WHEN id % 50 = 0 THEN 'retrying' ELSE 'successful' END, CURRENT_TIMESTAMP "
            "FROM contacts WHERE id <= " +
            std::to_string(kDeliveries));
    tx.commit();
}

double seconds_of_init(const std::filesystem::path& folder) {
    const auto started = std::chrono::steady_clock::now();
    init_database(folder);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-bench-db-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    int status = 0;
    try {
        const double empty = seconds_of_init(folder);
        const auto populate_started = std::chrono::steady_clock::now();
        populate(folder / quill::storage::kDatabaseFileName);
        const double fill = std::chrono::duration<double>(std::chrono::steady_clock::now() - populate_started).count();
        const double first = seconds_of_init(folder);
        // Nothing is written between these two calls, so this one meets the file as the first
        // start left it.
        const double second = seconds_of_init(folder);
        std::printf("init_database, new file:                      %8.3f s\n", empty);
        std::printf("(writing %d contacts, %d deliveries: %.3f s)\n", kContacts, kDeliveries, fill);
        std::printf("init_database, first start on the large file:  %8.3f s\n", first);
        std::printf("init_database, second start on the large file: %8.3f s\n", second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
