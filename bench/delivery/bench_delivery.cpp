// Times the database work the sending loop does for one message of a large campaign: the next delivery, the
// suppression test, the account rotation, the claim and the recorded success. Beside it, the same queue worked by
// the plain statements (every queued row re-checked and the queue scanned for each message) as a reference.
// Prints one line per measure; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "campaigns/lifecycle/recipients.h"
#include "delivery/account_rotation.h"
#include "delivery/delivery_queue.h"
#include "storage/database.h"

namespace {

using quill::storage::open_database;

// Compares two ways of working a campaign's queue: step by step through DeliveryQueue and
// AccountTurns, and by a loop of plain SQL that sweeps the queue before each pick. Both use one
// scratch database that populate fills once. median_seconds calls requeue ahead of each timed run,
// so earlier runs do not shrink the queue for later ones. The stepwise run also returns its time
// per step in StepTimes, and main divides the times by kMessages.
constexpr int kDeliveries = 100'000;
constexpr int kStillQueued = 10'000;
// Keep this well below kStillQueued: a run handles at most 200 of 10,000 queued rows, so the queue
// stays close to its full length while it is measured.
constexpr int kMessages = 200;

// One running campaign of kDeliveries contacts, all but the last kStillQueued already sent today through two
// accounts, and a few thousand suppressions.
void populate(const std::filesystem::path& path) {
    auto db = open_database(path);
    quill::storage::Transaction tx(db);
    db.exec("INSERT INTO email_lists (id, name) VALUES (1, 'Everyone');"
            "INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (1, 'Big', 'Hello', 1, 'running');"
            "INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1);"
            "INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,"
            " is_verified, default_limit) VALUES (1, 'A', 'a.test', 465, 'ssl', 'a', 'a@a.test', 'a@a.test', 1,"
            " 1000000), (2, 'B', 'b.test', 465, 'ssl', 'b', 'b@b.test', 'b@b.test', 1, 1000000);"
            "INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, campaign_limit) VALUES"
            " (1, 1, 1000000), (1, 2, 1000000)");
    const std::string n = std::to_string(kDeliveries);
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
            ") INSERT INTO contacts (id, email, consent_source) SELECT i, 'user' || i || '@example.com', 'import' "
            "FROM n");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 1, id FROM contacts");
    // Contacts 1 to 90,000 become 'successful' and the rest 'pending'. 1 + id % 2 gives even ids
    // to account 1 and odd ones to account 2. The second CASE has no ELSE, so pending rows get a
    // NULL sent_at.
    db.exec("INSERT INTO deliveries (campaign_id, contact_id, status, smtp_account_id, sent_at) SELECT 1, id, "
            "CASE WHEN id <= " +
            std::to_string(kDeliveries - kStillQueued) +
            " THEN 'successful' ELSE 'pending' END, 1 + id % 2, CASE WHEN id <= " +
            std::to_string(kDeliveries - kStillQueued) + " THEN CURRENT_TIMESTAMP END FROM contacts");
    // Makes 5,000 addresses on a domain that no contact uses, so the table has some size but these
    // rows match no recipient.
    db.exec("INSERT INTO suppressions (email, scope, reason) SELECT 'GONE' || id || '@ELSEWHERE.TEST', 'global', "
            "'bounce' FROM contacts WHERE id % 20 = 0");
    tx.commit();
}

// prepare runs before the clock starts, so resetting the data is not part of the measured time.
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

// Selects by delivery id, not contact id, and so relies on populate having numbered deliveries in
// contact order, with 90,001 the first queued one.
void requeue(const std::filesystem::path& path) {
    open_database(path).exec("UPDATE deliveries SET status = 'pending', sent_at = NULL, attempt_count = 0 WHERE id > " +
                             std::to_string(kDeliveries - kStillQueued));
}

// Seconds spent in each step over all messages.
struct StepTimes {
    double next = 0, suppression = 0, rotation = 0, claim = 0, record = 0;
};

// work must return a value, because a void result could not be stored and handed back; a step
// without one returns a dummy.
template <class Work> auto timed(double& total, Work work) {
    const auto started = std::chrono::steady_clock::now();
    auto result = work();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

StepTimes send_with_steps(const std::filesystem::path& path) {
    auto db = open_database(path);
    const auto clock = quill::core::system_clock();
    quill::delivery::DeliveryQueue queue(db, clock);
    // One object serves the whole loop, so whatever it keeps between turns carries over from
    // message to message.
    quill::delivery::AccountTurns turns;
    StepTimes t;
    for (int i = 0; i < kMessages; ++i) {
        const auto job = timed(t.next, [&] { return queue.next_campaign_delivery(1); });
        // The || guards job: without a delivery the suppression test is neither run nor timed. A
        // skipped round still uses up one of the 200.
        if (!job || timed(t.suppression, [&] { return queue.is_suppressed_for_campaign(1, job->contact.email); }))
            continue;
        const auto account = timed(
            t.rotation, [&] { return turns.take_turn(quill::delivery::load_smtp_rotation(db, clock, 1), false); });
        // The claim needs an account to write down, and a result is recorded only after the claim
        // has succeeded.
        if (!account ||
            !timed(t.claim, [&] { return queue.mark_delivery_sending(job->delivery_id, account->account.id); }))
            continue;
        timed(t.record, [&] {
            queue.record_delivery_result(job->delivery_id, {"successful", account->account.id, "250 OK", ""});
            return 0;
        });
    }
    return t;
}

// The whole queue re-checked and scanned for every message, as the statements were first written.
void select_with_plain_statements(const std::filesystem::path& path) {
    auto db = open_database(path);
    // The recipient filter is pasted in as text, inside a subquery that provides the aliases c and
    // campaign. ?1 appears twice but is bound once.
    const std::string sweep =
        "UPDATE deliveries SET status = 'suppressed', updated_at = CURRENT_TIMESTAMP WHERE campaign_id = ?1 AND "
        "status IN ('pending', 'retrying') AND EXISTS (SELECT 1 FROM contacts c JOIN campaigns campaign ON "
        "campaign.id = ?1 WHERE c.id = deliveries.contact_id AND (c.archived_at IS NOT NULL OR c.email = '' OR "
        "c.verification_status IN ('invalid', 'incomplete') OR NOT (" +
        std::string(quill::lifecycle::recipient_filter_sql()) + ")))";
    const std::string next = "SELECT d.id FROM deliveries d JOIN contacts c ON c.id = d.contact_id WHERE "
                             "d.campaign_id = ?1 AND (d.status = 'pending' OR (d.status = 'retrying' AND "
                             "(d.next_attempt_at IS NULL OR d.next_attempt_at <= CURRENT_TIMESTAMP))) "
                             "ORDER BY d.id LIMIT 1";
    for (int i = 0; i < kMessages; ++i) {
        db.prepare(sweep).bind(1, 1).run();
        auto query = db.prepare(next);
        query.bind(1, 1);
        if (!query.step()) break;
        const auto id = query.column<std::int64_t>(0);
        // Taking the row out of 'pending' moves the loop forward; otherwise the next round would
        // pick the same lowest id again.
        db.prepare("UPDATE deliveries SET status = 'successful' WHERE id = ?1").bind(1, id).run();
    }
}

} // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / ("bench-delivery-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto path = quill::storage::init_database(folder);
    populate(path);

    StepTimes steps;
    // Each run overwrites steps, so it ends up holding the fifth run while steps_s is the median
    // of five. The parts therefore need not add up to the total, which also includes opening the
    // database.
    const double steps_s = median_seconds([&] { requeue(path); }, [&] { steps = send_with_steps(path); });
    const double plain_s = median_seconds([&] { requeue(path); }, [&] { select_with_plain_statements(path); });
    // A run of 0.1 s gives 0.1 / 200 * 1e6 = 500 us per message.
    const auto us = [](double seconds) { return seconds / kMessages * 1e6; };
    std::printf("delivery steps per message, %d deliveries, %d queued: %.0f us (next %.0f, suppression %.0f, "
                "rotation %.0f, claim %.0f, success %.0f)\n",
                kDeliveries, kStillQueued, us(steps_s), us(steps.next), us(steps.suppression), us(steps.rotation),
                us(steps.claim), us(steps.record));
    std::printf("reference, selection alone by whole-queue sweep and scan: %.0f us per message\n", us(plain_s));
    std::filesystem::remove_all(folder);
    return 0;
}
