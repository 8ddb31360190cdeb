// Times import_contacts on a generated CSV file: into an empty database and into one already holding as many
// contacts, beside the sqlite3 shell importing the same file into a plain table (the lower bound for reading a
// CSV file into SQLite). Runs are interleaved; the medians and the ratios are printed. With DNS_BENCH_PORT set (the
// port of scripts/dns-peer answering d0.bench.test .. d999.bench.test, slowed by its relay), it also times an
// import of 100,000 rows over those 1,000 domains with "Verify before import" on, beside the same import with it
// off. Nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "accounts/dns_resolver.h"
#include "contacts/contact_import_commit.h"
#include "core/app_state.h"
#include "storage/database.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the sqlite3
// shell inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Contacts with a few custom columns; `prefix` keeps the addresses and phones of two files apart.
void write_contacts(const fs::path& path, long rows, char prefix) {
    // Rows go to a side file that is renamed at the end. main reuses any CSV it finds under the
    // final name, so a file cut short by an interrupted run must never carry that name.
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << "email,first_name,last_name,phone,country,country_code,company,consent,tier,plan,score\n";
        char line[256];
        for (long i = 1; i <= rows; ++i) {
            const int n = std::snprintf(line, sizeof line,
                                        "user%c%ld@example%ld.com,First%ld,Last%ld,+601%c%08ld,Malaysia,MY,Company "
                                        "%ld,Opt-in,Tier %ld,Plan%ld,%ld\n",
                                        prefix, i, i % 100, i % 100, i % 1000, prefix == 'a' ? '1' : '2', i, i % 50,
                                        i % 4, i % 5, i % 100);
            out.write(line, n);
        }
        // Buffered output may fail only when it is flushed, for instance on a full disk. Throwing
        // here comes before the rename, so the incomplete file is not taken for a finished one.
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::rename(partial, path);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double seconds(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The shell runs its two dot commands in order: CSV mode first, then the import, which creates the
// table "people" with columns named by the header line. The measured time includes starting the
// process.
void run_sqlite_import(const fs::path& database, const fs::path& csv) {
    const std::string db = database.string(), import = ".import " + csv.string() + " people";
    // The casts are needed because posix_spawnp takes non-const pointers. The array points into db
    // and import, which therefore have to live until the call returns, and it must end with a null
    // pointer.
    std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>(db.c_str()),
                               const_cast<char*>(".mode csv"), const_cast<char*>(import.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start sqlite3");
    int status = 0;
    waitpid(pid, &status, 0);
    // A successful spawn only means that the process started. A shell that was killed or ended
    // with an error would otherwise count as a very fast import.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 .import failed");
}

// A program database with one list and verification off, as a fresh installation after the first settings.
quill::core::AppState fresh_state(const fs::path& folder) {
    // Deletes whatever the folder holds, so it may be given only folders this benchmark owns.
    fs::remove_all(folder);
    fs::create_directories(folder);
    quill::core::AppState state;
    state.database_path = quill::storage::init_database(folder);
    quill::storage::open_database(state.database_path)
        .exec("INSERT INTO email_lists (id, name) VALUES (1, 'Imported'); UPDATE settings SET verify_before_import "
              "= 0;");
    return state;
}

// The same database holding `rows` other contacts, all members of the list, kept as one file to copy per run.
void build_populated(const fs::path& folder, long rows) {
    auto state = fresh_state(folder);
    auto db = quill::storage::open_database(state.database_path);
    quill::storage::Transaction tx(db);
    // Addresses start with "userb" and phones with +6012, against "usera" and +6011 in the CSV
    // file. The timed import therefore meets a full table but adds new contacts instead of
    // updating these.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO contacts (email, first_name, last_name, display_name, phone, country, country_code, "
            "company, consent, custom_fields, consent_source) SELECT 'userb' || i || '@example' || (i % 100) || "
            "'.com', 'First' || (i % 100), 'Last' || (i % 1000), 'First Last', printf('+6012%08d', i), 'Malaysia', "
            "'MY', 'Company ' || (i % 50), 'opt_in', json_object('tier', 'Tier ' || (i % 4)), 'bench' FROM n");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 1, id FROM contacts");
    tx.commit();
    // Moves the committed rows from the write-ahead log into the main file. main copies
    // quillstone.sqlite3 alone, so rows still in the log would be missing from the copy. It has to
    // follow the commit.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

quill::records::ImportContactsInput input_for(const std::string& content) {
    // The same options for every import, so the timings differ only by database and verification.
    // List 1 is the one fresh_state inserts, and "create" covers columns such as tier, plan and
    // score that are no built-in contact fields.
    quill::records::ImportContactsInput input;
    input.list_id = 1;
    input.filename = "contacts.csv";
    input.content = content;
    input.consent_source = "Bench";
    input.duplicate_action = "update";
    input.unknown_field_action = "create";
    input.continue_on_errors = true;
    return input;
}

// Takes a copy because sorting would disturb the order of the rounds. For an even count it gives
// the upper of the two middle values, such as the third of four. The list must not be empty, which
// the minimum of one round ensures.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 100,000 rows over 1,000 domains make 100 addresses per domain.
constexpr long kVerifiedRows = 100'000;
constexpr long kVerifiedDomains = 1'000;

std::string verified_file() {
    std::string content = "email,first_name\n";
    // The remainder keeps the domains within d0 to d999, the names the DNS peer answers: row 1
    // goes to d1 and row 1,000 to d0.
    for (long i = 1; i <= kVerifiedRows; ++i)
        content += "user" + std::to_string(i) + "@d" + std::to_string(i % kVerifiedDomains) + ".bench.test,User\n";
    return content;
}

// The same file with verification on and off, each into a new database, interleaved.
void bench_verified_import(const fs::path& data, int port, int rounds) {
    // Set before the first import so that lookups go to the local peer. It is not taken back
    // afterwards, which is one reason this measure comes last in main.
    quill::accounts::dns::set_server_override(quill::accounts::dns::ServerOverride{static_cast<std::uint16_t>(port)});
    const std::string content = verified_file();
    const auto input = input_for(content);
    const fs::path work = data / "verified";
    std::vector<double> plain, verified;
    long risky = 0;
    for (int round = 0; round < rounds; ++round) {
        // Both databases are rebuilt each round, outside the timed part. A second import into the
        // same one would update contacts instead of adding them.
        auto off = fresh_state(work / "off");
        plain.push_back(seconds([&] { quill::contacts::import_contacts(off, input); }));
        auto on = fresh_state(work / "on");
        quill::storage::open_database(on.database_path).exec("UPDATE settings SET verify_before_import = 1");
        // The risky count is overwritten each round, so each printed line shows its own round's
        // count.
        verified.push_back(seconds([&] { risky = quill::contacts::import_contacts(on, input).risky.value; }));
        std::printf("round %d: unverified %.2f s, verified %.2f s (%ld risky)\n", round + 1, plain.back(),
                    verified.back(), risky);
        std::fflush(stdout);
    }
    std::printf("import of %ld rows over %ld domains, DNS answers slowed (median of %d)\n", kVerifiedRows,
                kVerifiedDomains, rounds);
    std::printf("  verification off  %7.2f s\n", median(plain));
    // The factor is the ratio of the two medians, not the median of the per-round ratios.
    std::printf("  verification on   %7.2f s  (%.2fx)\n", median(verified), median(verified) / median(plain));
    fs::remove_all(work);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_contact_import DATA_FOLDER [ROWS [ROUNDS]]\n");
        return 2;
    }
    const fs::path data = argv[1];
    const long rows = argc > 2 ? std::atol(argv[2]) : 1'000'000;
    // At least one round, since median reads an element of its list.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    try {
        const fs::path csv = data / ("contacts-" + std::to_string(rows) + ".csv");
        // The CSV file and the populated database carry the row count in their names and stay in
        // the data folder, so later runs with the same count skip generating them.
        if (!fs::exists(csv)) write_contacts(csv, rows, 'a');
        const fs::path populated = data / ("populated-" + std::to_string(rows));
        const fs::path populated_db = populated / "quillstone.sqlite3";
        if (!fs::exists(populated_db)) build_populated(populated, rows);
        // Read once, before any timing: the import_contacts figures leave out reading the file,
        // while the shell's include it.
        const std::string content = read_text(csv);
        const auto input = input_for(content);
        const fs::path work = data / "work";

        std::vector<double> shell, empty, full;
        for (int round = 0; round < rounds; ++round) {
            // Clears the previous round's databases, so the shell creates its table anew instead
            // of appending to it.
            fs::remove_all(work);
            fs::create_directories(work);
            shell.push_back(seconds([&] { run_sqlite_import(work / "plain.sqlite3", csv); }));

            auto state = fresh_state(work / "empty");
            empty.push_back(seconds([&] { quill::contacts::import_contacts(state, input); }));

            fs::create_directories(work / "full");
            // Each round imports into a fresh copy, so the kept database stays as it was built.
            // The list and the switched-off verification come with the copy, and copying and
            // opening it happen before the clock starts.
            fs::copy_file(populated_db, work / "full" / "quillstone.sqlite3");
            quill::core::AppState full_state;
            full_state.database_path = quill::storage::init_database(work / "full");
            full.push_back(seconds([&] { quill::contacts::import_contacts(full_state, input); }));
            std::printf("round %d: sqlite3 .import %.2f s, into empty %.2f s, into %ld %.2f s\n", round + 1,
                        shell.back(), empty.back(), rows, full.back());
            std::fflush(stdout);
        }
        const double bound = median(shell);
        std::printf("contact import of %ld rows (median of %d)\n", rows, rounds);
        std::printf("  sqlite3 .import into a plain table  %7.2f s\n", bound);
        std::printf("  import_contacts into an empty file  %7.2f s  (%.2fx)\n", median(empty), median(empty) / bound);
        std::printf("  import_contacts into %ld contacts  %7.2f s  (%.2fx)\n", rows, median(full),
                    median(full) / bound);
        fs::remove_all(work);
        const char* port = std::getenv("DNS_BENCH_PORT");
        // An empty variable counts as unset. The verified import reuses the number of rounds but
        // has its own fixed number of rows.
        if (port && *port) bench_verified_import(data, std::atoi(port), rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_contact_import: %s\n", e.what());
        return 1;
    }
    return 0;
}
