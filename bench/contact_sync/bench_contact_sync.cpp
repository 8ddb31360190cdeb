// One contact-sync step per run, so that each run's peak memory is its own (bench/contact_sync/run drives them and
// sets LOCALAPPDATA, the shared folder's base):
//   bench_contact_sync setup <contacts> <folder>
//        a database in <folder>/data with that many contacts, connected to one peer whose snapshot holds as many
//        entries: every other one a changed version of one of our contacts, the others new people
//   bench_contact_sync pass <auto|full> <label> <folder>
//        one pass ("auto": the front end's poll in mode "manual"; "full": "Sync now"), while another thread reads
//        the contacts' count and first page as the page does; prints the time, the counts, the peak memory beside
//        the largest snapshot file, and the reads' latencies
//   bench_contact_sync change <folder>
//        one contact edited
//   bench_contact_sync import <contacts> <folder>
//        the contact import of that many new rows into a database of as many contacts, for comparison
// Nothing is asserted.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "contacts/contact_import_commit.h"
#include "contacts/contact_query.h"
#include "contactsync/contact_sync_pass.h"
#include "contactsync/publishing.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"
#include "contactsync/sync_settings.h"
#include "core/app_state.h"
#include "storage/contact_summaries.h"
#include "storage/database.h"

namespace {

namespace fs = std::filesystem;
using namespace quill::contactsync;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

fs::path database_in(const fs::path& folder) {
    return folder / "data" / "quillstone.sqlite3";
}

// A million entries as the small run writes them would pass the 1 GiB a snapshot file may hold: the lean run has
// no addresses, notes or custom values, and its peer changes our contacts only, so that the own snapshot stays under it
// too.
bool lean() {
    return std::getenv("CONTACT_SYNC_BENCH_LEAN") != nullptr;
}

// Contacts as an import fills them: custom values on every fourth, a long note on every tenth.
void fill_contacts(const fs::path& database, long count, const char* prefix) {
    auto db = quill::storage::open_database(database);
    quill::storage::Transaction tx(db);
    db.exec("INSERT OR IGNORE INTO contact_custom_fields (label, field_key, field_type, options_json) VALUES "
            "('Size', 'size', 'single_select', '[\"S\",\"M\",\"L\"]'), ('Visits', 'visits', 'number', '[]')");
    quill::storage::index_contacts_in_bulk(db, [&] {
        quill::storage::count_contacts_in_bulk(db, [&] {
            db.prepare("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
                       "INSERT INTO contacts (email, first_name, last_name, display_name, phone, address, postcode, "
                       "country, country_code, company, job_title, language, language_code, currency, lead_source, "
                       "consent, notes, custom_fields, consent_source) SELECT ?2 || i || '@example.com', "
                       "'First' || i, 'Last' || i, 'First' || i || ' Last' || i, '+6012' || i, "
                       "CASE WHEN ?3 THEN '' ELSE i || ' Jalan Ampang, Kuala Lumpur' END, '50450', 'Malaysia', 'MY', "
                       "'Company ' || i, 'Manager', 'English', 'en', 'MYR', 'Import', 'opt_in', "
                       "CASE WHEN i % 10 = 0 AND NOT ?3 THEN printf('%.400c', 'n') ELSE '' END, "
                       "CASE WHEN i % 4 = 0 AND NOT ?3 THEN json_object('size', 'M', 'visits', i) ELSE '{}' END, "
                       "'import' FROM n")
                .bind_all(static_cast<std::int64_t>(count), std::string(prefix), lean())
                .run();
        });
    });
    tx.commit();
}

// Entry i of the peer: a changed version of our contact i when i is even (or always, lean), else a new person;
// changed after this program's first publication (`since`), so that the peer's version wins.
SnapshotEntry peer_entry(long i, std::int64_t since) {
    const std::string n = std::to_string(i);
    SnapshotEntry e;
    e.local_id = n;
    e.sync_id = "peer-" + n;
    e.source_app = "prowlmere";
    e.updated_at = since + i;
    SyncContact& c = e.contact;
    c.first_name = i % 5 == 0 ? "\xE6\x98\x8E" : "First" + n;
    c.last_name = "Last" + n;
    c.display_name = c.first_name + " " + c.last_name;
    c.email = i % 2 == 0 || lean() ? "user" + n + "@example.com" : "peer" + n + "@example.net";
    c.phone = "+6012" + n;
    c.address = n + " Jalan Ampang, Kuala Lumpur";
    c.postal_code = "50450";
    c.country_name = "Malaysia";
    c.country_code = "MY";
    c.company = "Peer Company " + n;
    c.job_title = "Manager";
    c.birthday = "1990-01-01";
    c.language = "English";
    c.language_code = "EN";
    c.currency_code = "MYR";
    c.lead_source = "Import";
    c.consent = "opt_in";
    c.notes = i % 10 == 0 && !lean() ? std::string(400, 'n') + "\n\"quoted\"" : "";
    if (lean()) c.address.clear();
    if (i % 4 == 0 && !lean()) {
        c.variables["size"] = {"Size", "single_select", {"S", "M", "L"}, "L"};
        c.variables["visits"] = {"Visits", "number", {}, i};
    }
    return e;
}

// The peer's snapshot written a slice of entries at a time, so that even a million are never held together.
void write_peer_snapshot(long count) {
    constexpr long kSlice = 20'000;
    const std::int64_t since = unix_millis_now() + 3'600'000;
    write_sync_file(snapshot_file_path("prowlmere"), [&](const TextSink& sink) {
        const std::string head = "{\n  \"version\": 1,\n  \"appId\": \"prowlmere\",\n  \"entries\": [\n";
        const std::string tail = "\n  ]\n}";
        sink(count == 0 ? head.substr(0, head.size() - 1) : head);
        for (long start = 0; start < count; start += kSlice) {
            Snapshot slice{1, "prowlmere", {}};
            for (long i = start; i < std::min(count, start + kSlice); ++i)
                slice.entries.push_back(peer_entry(i, since));
            std::string text = snapshot_text(slice);
            text = text.substr(head.size(), text.size() - head.size() - tail.size());
            if (start > 0) sink(",\n");
            sink(text);
        }
        sink(count == 0 ? "]\n}" : tail);
    });
}

int setup(long count, const fs::path& folder) {
    fs::create_directories(folder / "data");
    const auto database = quill::storage::init_database(folder / "data");
    const auto start = Clock::now();
    fill_contacts(database, count, "user");
    write_connection_setting(kOwnAppKey, "prowlmere", {true});
    write_peer_snapshot(count);
    std::printf("setup: %ld contacts and a peer snapshot of %ld entries (%.0f MB) in %.1f s\n", count, count,
                static_cast<double>(fs::file_size(snapshot_file_path("prowlmere"))) / 1e6, seconds_since(start));
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The page's reads while a pass runs: the count and the first page of contacts, one after the other.
struct Reads {
    std::vector<double> count_ms, list_ms;
};

void read_while(const quill::core::AppState& state, const std::atomic<bool>& running, Reads& reads) {
    quill::records::ContactQuery query;
    query.limit = 1000;
    while (running) {
        auto start = Clock::now();
        (void)quill::contacts::count_contacts(state);
        reads.count_ms.push_back(seconds_since(start) * 1000);
        start = Clock::now();
        (void)quill::contacts::list_contacts(state, query);
        reads.list_ms.push_back(seconds_since(start) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

double largest_snapshot_mb() {
    std::uintmax_t largest = 0;
    std::error_code ignored;
    for (const char* key : {"quillstone", "prowlmere"})
        if (fs::exists(snapshot_file_path(key), ignored))
            largest = std::max(largest, fs::file_size(snapshot_file_path(key)));
    return static_cast<double>(largest) / (1024.0 * 1024.0);
}

int pass(bool automatic, const std::string& label, const fs::path& folder) {
    quill::core::AppState state;
    state.database_path = database_in(folder);
    std::atomic<bool> running = true;
    Reads reads;
    std::thread reader([&] { read_while(state, running, reads); });
    const auto start = Clock::now();
    std::string failure;
    quill::records::ContactSyncRunResult r;
    try {
        r = run_contact_sync(state.database_path, automatic);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const double seconds = seconds_since(start);
    running = false;
    reader.join();
    const double largest = largest_snapshot_mb();
    std::printf("%s: %.3f s (published %ju, applied %ju, skipped %ju)%s%s\n", label.c_str(), seconds,
                static_cast<std::uintmax_t>(r.published.value), static_cast<std::uintmax_t>(r.applied.value),
                static_cast<std::uintmax_t>(r.skipped.value), failure.empty() ? "" : " FAILED: ", failure.c_str());
    std::printf("    peak %.0f MiB = %.2f x the largest snapshot file (%.0f MiB)\n", peak_mib(), peak_mib() / largest,
                largest);
    std::printf(
        "    page reads meanwhile: count_contacts p99 %.1f ms (max %.1f), list_contacts p99 %.1f ms (max %.1f), "
        "%zu each\n",
        percentile(reads.count_ms, 0.99), percentile(reads.count_ms, 1.0), percentile(reads.list_ms, 0.99),
        percentile(reads.list_ms, 1.0), reads.count_ms.size());
    return failure.empty() ? 0 : 1;
}

int change(const fs::path& folder) {
    quill::storage::open_database(database_in(folder))
        .exec("UPDATE contacts SET company = 'Edited', updated_at = CURRENT_TIMESTAMP WHERE id = 1");
    return 0;
}

int import(long count, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    quill::core::AppState state;
    state.database_path = quill::storage::init_database(folder);
    quill::storage::open_database(state.database_path)
        .exec(
            "INSERT INTO email_lists (id, name) VALUES (1, 'Imported'); UPDATE settings SET verify_before_import = 0");
    fill_contacts(state.database_path, count, "user");
    std::string csv = "email,first_name,last_name,phone,country,country_code,company,consent,size,visits\n";
    for (long i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        csv += "new" + n + "@example.net,First" + n + ",Last" + n + ",+6013" + n + ",Malaysia,MY,Company " + n +
               ",Opt-in,M," + n + "\n";
    }
    quill::records::ImportContactsInput input;
    input.list_id = 1;
    input.filename = "contacts.csv";
    input.content = std::move(csv);
    input.consent_source = "Bench";
    input.duplicate_action = "update";
    input.unknown_field_action = "create";
    input.continue_on_errors = true;
    const auto start = Clock::now();
    const auto result = quill::contacts::import_contacts(state, input);
    std::printf("contact import of %ld rows into %ld contacts: %.3f s (%ju imported)\n", count, count,
                seconds_since(start), static_cast<std::uintmax_t>(result.imported.value));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "";
    if (step == "setup" && argc > 3) return setup(std::atol(argv[2]), argv[3]);
    if (step == "pass" && argc > 4) return pass(std::string(argv[2]) == "auto", argv[3], argv[4]);
    if (step == "change" && argc > 2) return change(argv[2]);
    if (step == "import" && argc > 3) return import(std::atol(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: bench_contact_sync setup <contacts> <folder> | pass <auto|full> <label> <folder> | "
                         "change <folder> | import <contacts> <folder>\n");
    return 2;
}
