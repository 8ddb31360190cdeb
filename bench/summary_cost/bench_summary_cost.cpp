// The cost of keeping the contact counts, the trigram search index and the page positions in step. import_contacts
// of a generated file and a run of single save_contact calls on a new program database, beside one whose search
// index is an ordinary table (the import fills the index once per batch, so its triggers cannot simply be dropped);
// beside one without the page positions (as before they existed); the saves also beside a database where the
// triggers of all of them were dropped. Runs are interleaved; medians and the ratio are printed. Nothing is
// asserted.
//
// Usage: bench_summary_cost DATA_FOLDER [ROWS [ROUNDS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contacts/contact_import_commit.h"
#include "contacts/contact_save.h"
#include "core/app_state.h"
#include "storage/contact_pages.h"
#include "storage/database.h"

namespace {

namespace fs = std::filesystem;

std::string csv_of(long rows) {
    std::string out = "email,first_name,last_name,phone,country,company,consent\n";
    char line[192];
    for (long i = 1; i <= rows; ++i) {
        const int n = std::snprintf(line, sizeof line,
                                    "user%ld@example%ld.com,First%ld,Last%ld,+6012%08ld,Malaysia,Company %ld,Opt-in\n",
                                    i, i % 100, i % 100, i % 1000, i, i % 50);
        out.append(line, static_cast<std::size_t>(n));
    }
    return out;
}

// What the database keeps beside the contacts.
enum class Kept { everything, no_search_index, no_page_positions, nothing };

quill::core::AppState fresh_state(const fs::path& folder, Kept kept) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    quill::core::AppState state;
    state.database_path = quill::storage::init_database(folder);
    auto db = quill::storage::open_database(state.database_path);
    db.exec("INSERT INTO email_lists (id, name) VALUES (1, 'Imported'); UPDATE settings SET verify_before_import = 0;");
    if (kept == Kept::no_search_index) {
        // The same columns as an ordinary table: what the triggers and the import write into it costs a plain row.
        db.exec("DROP TABLE contact_search_vocab; DROP TABLE contact_search; "
                "CREATE TABLE contact_search (contact_search, body);");
    }
    if (kept == Kept::no_page_positions || kept == Kept::nothing) {
        for (const auto& name :
             {"insert", "update", "delete", "join", "leave", "move", "list_delete", "cut", "cut_newest"})
            db.exec(std::string("DROP TRIGGER contact_pages_") + name);
        db.exec("DROP TABLE contact_page_counts; DROP TABLE contact_page_marks; DROP TABLE contact_page_settings;");
    }
    if (kept == Kept::nothing) {
        for (const char* name : {"contact_counts_insert", "contact_counts_update", "contact_counts_delete",
                                 "email_list_counts_join", "email_list_counts_leave", "email_list_counts_move",
                                 "contact_search_insert", "contact_search_update", "contact_search_delete"})
            db.exec(std::string("DROP TRIGGER ") + name);
    }
    return state;
}

// The processor time of the last `seconds`, which the machine's other load moves far less than the wall time.
double last_cpu_seconds = 0;

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    work();
    last_cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double import_time(const fs::path& folder, Kept kept, const std::string& content) {
    auto state = fresh_state(folder, kept);
    quill::records::ImportContactsInput input;
    input.list_id = 1;
    input.filename = "contacts.csv";
    input.content = content;
    input.consent_source = "Bench";
    input.duplicate_action = "update";
    input.unknown_field_action = "create";
    input.continue_on_errors = true;
    return seconds([&] { quill::contacts::import_contacts(state, input); });
}

double save_time_on(const quill::core::AppState& state, int saves) {
    return seconds([&] {
        for (int i = 0; i < saves; ++i) {
            quill::records::SaveContactInput input;
            input.list_id = 1;
            input.email = "saved" + std::to_string(i) + "@example.com";
            input.first_name = "Saved";
            input.last_name = "Contact" + std::to_string(i);
            input.consent = "opt_in";
            input.consent_source = "Bench";
            input.status = "subscribed";
            input.custom_fields = nlohmann::json::object();
            quill::contacts::save_contact(state, input);
        }
    });
}

double save_time(const fs::path& folder, Kept kept, int saves) {
    return save_time_on(fresh_state(folder, kept), saves);
}

// A save into a run that already holds twice the run length of live contacts, which cuts it: once per that many
// saves into one run, so the rest of the saves above do not meet it.
double cutting_save_time(const fs::path& folder) {
    auto state = fresh_state(folder, Kept::everything);
    {
        auto db = quill::storage::open_database(state.database_path);
        db.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) INSERT INTO contacts "
                   "(email, consent_source) SELECT 'run' || i || '@example.com', 'Bench' FROM n")
            .bind_all(2 * quill::storage::kContactPageRun)
            .run();
    }
    return save_time_on(state, 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_summary_cost DATA_FOLDER [ROWS [ROUNDS]]\n");
        return 2;
    }
    const fs::path data = argv[1];
    const long rows = argc > 2 ? std::atol(argv[2]) : 200'000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    constexpr int kSaves = 200;
    try {
        const std::string content = csv_of(rows);
        std::vector<double> import_with, import_without, import_unpaged, save_with, save_unindexed, save_unpaged,
            save_without, save_cutting, cpu_with, cpu_unpaged;
        for (int round = 0; round < rounds; ++round) {
            import_without.push_back(import_time(data / "without", Kept::no_search_index, content));
            import_unpaged.push_back(import_time(data / "unpaged", Kept::no_page_positions, content));
            cpu_unpaged.push_back(last_cpu_seconds);
            import_with.push_back(import_time(data / "with", Kept::everything, content));
            cpu_with.push_back(last_cpu_seconds);
            save_without.push_back(save_time(data / "without", Kept::nothing, kSaves));
            save_unindexed.push_back(save_time(data / "unindexed", Kept::no_search_index, kSaves));
            save_unpaged.push_back(save_time(data / "unpaged", Kept::no_page_positions, kSaves));
            save_with.push_back(save_time(data / "with", Kept::everything, kSaves));
            save_cutting.push_back(cutting_save_time(data / "cutting"));
        }
        const auto line = [](const char* what, double with, double without) {
            std::printf("  %-34s %8.3f s with, %8.3f s without  (%+.0f%%)\n", what, with, without,
                        (with / without - 1) * 100);
        };
        std::printf("keeping the search index (median of %d)\n", rounds);
        line(("import of " + std::to_string(rows) + " rows").c_str(), median(import_with), median(import_without));
        line((std::to_string(kSaves) + " single saves").c_str(), median(save_with), median(save_unindexed));
        std::printf("keeping the page positions (median of %d)\n", rounds);
        line(("import of " + std::to_string(rows) + " rows").c_str(), median(import_with), median(import_unpaged));
        line("  processor time of the import", median(cpu_with), median(cpu_unpaged));
        line((std::to_string(kSaves) + " single saves").c_str(), median(save_with), median(save_unpaged));
        std::printf("  %-34s %8.3f s (once per %lld saves into one run)\n", "one save that cuts its run",
                    median(save_cutting), static_cast<long long>(quill::storage::kContactPageRun));
        std::printf("keeping the contact counts, search index and page positions (median of %d)\n", rounds);
        line((std::to_string(kSaves) + " single saves").c_str(), median(save_with), median(save_without));
        fs::remove_all(data / "with");
        fs::remove_all(data / "without");
        fs::remove_all(data / "unindexed");
        fs::remove_all(data / "unpaged");
        fs::remove_all(data / "cutting");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_summary_cost: %s\n", e.what());
        return 1;
    }
    return 0;
}
