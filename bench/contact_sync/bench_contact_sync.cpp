// One contact-sync step per run, so that each run's peak memory is its own:
//   bench_contact_sync write <entries>   lays out and writes an own snapshot of that many entries
//   bench_contact_sync read              reads it back as the pass does
//   bench_contact_sync publish <contacts> <folder>
//                                        fills a database in <folder> with that many contacts, writes a peer
//                                        snapshot of as many entries (every other one the same person), then times
//                                        reading the contacts and publishing them, first and again unchanged
//   bench_contact_sync apply <contacts> <entries> <folder>
//                                        applies that many new peer entries to a database of that many contacts,
//                                        500 entries to a transaction as the pass does, and writes the same rows as
//                                        SQL inserts of one transaction into <folder>/inserts.sql for the sqlite3 shell
//   bench_contact_sync pass <contacts> <folder>
//                                        whole passes with that many contacts and one connected peer of as many
//                                        entries: first publication, an automatic pass with nothing changed, one
//                                        after 10,000 contacts changed, then full passes (live)
// Each prints "<step> <seconds> s, peak <MiB> MiB, ...". LOCALAPPDATA names the shared folder's base.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "contactsync/apply_entry.h"
#include "contactsync/contact_sync_pass.h"
#include "contactsync/publishing.h"
#include "contactsync/snapshot_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"
#include "contactsync/sync_settings.h"
#include "storage/database.h"

namespace {

using namespace quill::contactsync;

// Contacts as an import fills them, custom values on every fourth, a long note on every tenth.
Snapshot made_snapshot(int count) {
    Snapshot s;
    s.app_id = "quillstone";
    s.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        SnapshotEntry e;
        e.local_id = n;
        e.sync_id = "00000000-0000-4000-8000-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n;
        e.source_app = "quillstone";
        e.updated_at = 1'700'000'000'000 + i;
        SyncContact& c = e.contact;
        c.first_name = i % 5 == 0 ? "\xE6\x98\x8E" : "First" + n;
        c.last_name = "Last" + n;
        c.display_name = c.first_name + " " + c.last_name;
        c.email = "user" + n + "@example.com";
        c.phone = "+6012" + n;
        c.address = n + " Jalan Ampang, Kuala Lumpur";
        c.postal_code = "50450";
        c.country_name = "Malaysia";
        c.country_code = "MY";
        c.company = "Company " + n;
        c.job_title = "Manager";
        c.birthday = "1990-01-01";
        c.language = "English";
        c.language_code = "en";
        c.currency_code = "MYR";
        c.lead_source = "Import";
        c.consent = "opt_in";
        c.notes = i % 10 == 0 ? std::string(400, 'n') + "\n\"quoted\"" : "";
        if (i % 4 == 0) {
            c.variables["size"] = {"Size", "single_select", {"S", "M", "L"}, "M"};
            c.variables["visits"] = {"Visits", "number", {}, i};
        }
        s.entries.push_back(std::move(e));
    }
    return s;
}

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(const char* step, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto bytes = std::filesystem::file_size(snapshot_file_path(kOwnAppKey));
    std::printf("%s %.3f s, peak %.0f MiB, %ju bytes\n", step, seconds, peak_mib(), static_cast<std::uintmax_t>(bytes));
}

void write_sync_file_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fill_contacts(const std::filesystem::path& database, int count) {
    auto db = quill::storage::open_database(database);
    quill::storage::Transaction tx(db);
    auto insert = db.prepare(
        "INSERT INTO contacts (email, first_name, last_name, display_name, phone, address, postcode, country, "
        "country_code, company, job_title, language, language_code, currency, lead_source, consent, notes, "
        "custom_fields, consent_source) VALUES (?1, ?2, ?3, ?2 || ' ' || ?3, ?4, ?5, '50450', 'Malaysia', 'MY', ?6, "
        "'Manager', 'English', 'en', 'MYR', 'Import', 'opt_in', ?7, ?8, 'import')");
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        insert.bind_all("user" + n + "@example.com", "First" + n, "Last" + n, "+6012" + n,
                        n + " Jalan Ampang, Kuala Lumpur", "Company " + n, i % 10 == 0 ? std::string(400, 'n') : "",
                        i % 4 == 0 ? R"({"size": "M", "visits": )" + n + "}" : "{}");
        insert.run();
        insert.reset();
    }
    tx.commit();
}

// A peer that holds every other contact under its own identity, and as many of its own people.
Snapshot peer_snapshot(int count) {
    Snapshot peer = made_snapshot(count);
    peer.app_id = "prowlmere";
    for (std::size_t i = 0; i < peer.entries.size(); ++i) {
        auto& e = peer.entries[i];
        e.source_app = "prowlmere";
        e.sync_id = "peer-" + std::to_string(i);
        if (i % 2) e.contact.email = "peer" + std::to_string(i) + "@example.net";
    }
    return peer;
}

int publish(int count, const std::filesystem::path& folder) {
    const auto database = quill::storage::init_database(folder);
    fill_contacts(database, count);
    const std::vector<Snapshot> peers{peer_snapshot(count)};
    Snapshot own{1, "quillstone", {}};
    for (const char* round : {"first", "unchanged"}) {
        const auto start = std::chrono::steady_clock::now();
        auto db = quill::storage::open_database(database);
        const auto locals = load_local_contacts(db);
        const auto definitions = load_custom_field_definitions(db);
        const double loaded = seconds_since(start);
        const auto published = build_own_snapshot_entries(own, locals, peers, definitions);
        std::printf("publish %s: load %.3f s, build %.3f s, %ju published, peak %.0f MiB\n", round, loaded,
                    seconds_since(start) - loaded, static_cast<std::uintmax_t>(published), peak_mib());
    }
    return 0;
}

std::string sql_text(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

int apply(int contacts, int entries, const std::filesystem::path& folder) {
    const auto database = quill::storage::init_database(folder);
    fill_contacts(database, contacts);
    Snapshot peer = peer_snapshot(entries);
    std::ofstream sql(folder / "inserts.sql");
    sql << "BEGIN;\n";
    for (auto& e : peer.entries) {
        e.contact.email = "new-" + e.contact.email;
        const auto& c = e.contact;
        sql << "INSERT INTO contacts (email, first_name, last_name, display_name, phone, address, postcode, country, "
               "country_code, company, job_title, birthday, language, language_code, currency, lead_source, consent, "
               "notes, custom_fields, consent_source) VALUES ("
            << sql_text(c.email) << "," << sql_text(c.first_name) << "," << sql_text(c.last_name) << ","
            << sql_text(c.display_name) << "," << sql_text(c.phone) << "," << sql_text(c.address) << ","
            << sql_text(c.postal_code) << "," << sql_text(c.country_name) << "," << sql_text(c.country_code) << ","
            << sql_text(c.company) << "," << sql_text(c.job_title) << "," << sql_text(c.birthday) << ","
            << sql_text(c.language) << "," << sql_text(c.language_code) << "," << sql_text(c.currency_code) << ","
            << sql_text(c.lead_source) << "," << sql_text(c.consent) << "," << sql_text(c.notes)
            << ",'{}','Contact Sync');\n";
    }
    sql << "COMMIT;\n";
    const auto start = std::chrono::steady_clock::now();
    auto db = quill::storage::open_database(database);
    std::size_t next = 0;
    while (next < peer.entries.size()) {
        quill::storage::Transaction tx(db);
        for (std::size_t n = 0; n < 500 && next < peer.entries.size(); ++n, ++next)
            apply_incoming_entry(db, std::nullopt, peer.entries[next]);
        tx.commit();
    }
    std::printf("apply %d entries into %d contacts: %.3f s, peak %.0f MiB\n", entries, contacts, seconds_since(start),
                peak_mib());
    return 0;
}

void timed_pass(const char* what, const std::filesystem::path& database, bool automatic) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_contact_sync(database, automatic);
    std::printf("pass %s: %.3f s (published %ju, applied %ju, skipped %ju), peak %.0f MiB\n", what,
                seconds_since(start), static_cast<std::uintmax_t>(r.published.value),
                static_cast<std::uintmax_t>(r.applied.value), static_cast<std::uintmax_t>(r.skipped.value), peak_mib());
}

int passes(int count, const std::filesystem::path& folder) {
    const auto database = quill::storage::init_database(folder);
    fill_contacts(database, count);
    write_connection_setting(kOwnAppKey, "prowlmere", {true});
    write_sync_file_text(snapshot_file_path("prowlmere"), snapshot_text(peer_snapshot(count)));
    timed_pass("automatic, manual, first publication", database, true);
    timed_pass("automatic, manual, nothing changed", database, true);
    timed_pass("automatic, manual, inputs unchanged since that quiet pass", database, true);
    quill::storage::open_database(database).exec("UPDATE contacts SET company = 'Changed' WHERE id <= 10000");
    timed_pass("automatic, manual, 10,000 contacts changed", database, true);
    timed_pass("full (Sync now), peer taken in", database, false);
    timed_pass("full, nothing new", database, false);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string step = argc > 1 ? argv[1] : "";
    if (step == "write" && argc > 2) {
        const Snapshot s = made_snapshot(std::atoi(argv[2]));
        const auto start = std::chrono::steady_clock::now();
        write_own_snapshot(s);
        report("write", start);
        return 0;
    }
    if (step == "read") {
        const auto start = std::chrono::steady_clock::now();
        const Snapshot s = read_snapshot(kOwnAppKey);
        report("read ", start);
        return s.entries.empty() ? 1 : 0;
    }
    if (step == "publish" && argc > 3) return publish(std::atoi(argv[2]), argv[3]);
    if (step == "apply" && argc > 4) return apply(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (step == "pass" && argc > 3) return passes(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: bench_contact_sync write <entries> | read | publish <contacts> <folder>\n");
    return 2;
}
