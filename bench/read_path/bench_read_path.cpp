// The read commands of the contacts page and the start-up bulk load on 1,000,000 contacts: each through the
// program's command path (the command table the program builds, called through its dispatcher) beside the sqlite3
// shell running the SQL that the command ran, on the same file. Runs are interleaved; medians are printed with
// their ratio. Nothing is asserted.
//
// Usage: bench_read_path DATABASE [--plans]   (READ_BENCH_ROUNDS sets the number of runs, 5 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/command_set.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/task_pool.h"
#include "contacts/contact_query.h"
#include "core/app_state.h"
#include "sql_capture.h"
#include "sqlite_shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Call {
    std::string command;
    json arguments;
};

struct Case {
    std::string label;
    std::vector<Call> calls;
    // The baseline's SQL where it is not the program's own (the deep page's naive statement).
    std::optional<std::string> baseline_sql;
};

// The calls of the page's start-up bulk load, in the order it issues them.
std::vector<Call> bulk_load() {
    std::vector<Call> calls;
    for (const char* name : {"runtime_status", "dashboard_summary", "get_settings", "list_smtp_accounts",
                             "list_email_lists", "list_campaigns", "list_suppressions", "list_sender_domains",
                             "list_signatures", "list_html_templates", "list_spintax_presets"})
        calls.push_back({name, json::object()});
    calls.push_back({"list_contact_custom_fields", {{"includeArchived", false}}});
    return calls;
}

std::string naive_deep_page() {
    return "SELECT " + std::string(quill::contacts::kContactColumns) +
           " FROM contacts c WHERE c.status <> 'deleted' AND c.archived_at IS NULL "
           "ORDER BY c.created_at DESC, c.id DESC LIMIT 500 OFFSET 900000";
}

std::vector<Case> cases() {
    auto contacts = [](json query) { return std::vector<Call>{{"list_contacts", {{"query", std::move(query)}}}}; };
    return {
        {"list_contacts, default page (500)", contacts(json::object()), {}},
        {"list_contacts, offset 900,000 (naive SQL)", contacts({{"offset", 900000}}), naive_deep_page()},
        {"list_contacts, search \"user12345\"", contacts({{"search", "user12345"}}), {}},
        {"list_contacts, search with no match", contacts({{"search", "nobody-here"}}), {}},
        {"list_contacts, list of 200,000, offset 50,000", contacts({{"listId", 1}, {"offset", 50000}}), {}},
        {"list_contacts, list of 4,000", contacts({{"listId", 3}}), {}},
        {"list_contacts, list of 25,000", contacts({{"listId", 2}}), {}},
        {"list_contacts, list of 200,000", contacts({{"listId", 1}}), {}},
        {"count_contacts", {{"count_contacts", json::object()}}, {}},
        {"list_email_lists", {{"list_email_lists", json::object()}}, {}},
        {"start-up bulk load, 12 in a row", bulk_load(), {}},
    };
}

// The shell services no read command uses.
class NoShell final : public quill::commands::AppHandle {
  public:
    void request_exit(int) override {}
    void emit_event(std::string_view, std::string_view) override {}
};

// The program's command path as the running program builds it.
class Program {
  public:
    explicit Program(const std::filesystem::path& database) {
        quill::app::register_app_commands(table_);
        registry_.put(std::make_shared<quill::core::AppState>(quill::core::new_app_state(&shell_, database)));
        dispatcher_ = std::make_unique<quill::commands::Dispatcher>(table_, registry_, &shell_, tasks_);
    }
    ~Program() { dispatcher_->stop(); }

    // Every call's reply; a failed call is reported once and not repeated in the figures' meaning.
    std::vector<quill::commands::Reply> run(const std::vector<Call>& calls) {
        std::vector<quill::commands::Reply> replies;
        for (const auto& call : calls)
            replies.push_back(dispatcher_->call(call.command, call.arguments));
        return replies;
    }

  private:
    NoShell shell_;
    quill::commands::CommandTable table_;
    quill::commands::StateRegistry registry_;
    quill::commands::TaskPool tasks_;
    std::unique_ptr<quill::commands::Dispatcher> dispatcher_;
};

bool is_pragma(const std::string& sql) {
    std::string head = sql.substr(0, 6);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::toupper(c); });
    return head == "PRAGMA";
}

std::string script_of(const std::vector<std::string>& statements) {
    std::string script;
    for (const auto& sql : statements)
        script += sql + ";\n";
    return script;
}

double ms_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

std::vector<std::int64_t> ids_of(const std::string& reply) {
    std::vector<std::int64_t> ids;
    if (reply.find_first_not_of(" \n") == std::string::npos) return ids;
    for (const auto& row : json::parse(reply))
        ids.push_back(row.at("id").get<std::int64_t>());
    return ids;
}

struct Prepared {
    Case spec;
    std::vector<std::string> baseline;
    std::vector<double> program_ms, baseline_ms;
};

// Connection set-up as each call pays it now: open, the program's pragmas, and the schema parse of the first
// statement.
void print_connection_cost(const std::filesystem::path& database, const std::vector<std::string>& pragmas) {
    std::vector<double> open_ms, pragma_ms, parse_ms;
    for (int i = 0; i < 20; ++i) {
        auto started = Clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        open_ms.push_back(ms_since(started));
        started = Clock::now();
        for (const auto& pragma : pragmas)
            sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
        pragma_ms.push_back(ms_since(started));
        started = Clock::now();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM contacts LIMIT 1", -1, &statement, nullptr);
        parse_ms.push_back(ms_since(started));
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    std::printf("connection set-up per call: open %.3f ms, %zu pragmas %.3f ms, schema parse %.3f ms\n",
                median(open_ms), pragmas.size(), median(pragma_ms), median(parse_ms));
}

int run(const std::filesystem::path& database, bool plans) {
    bench::SqlCapture::install();
    Program program(database);
    bench::SqliteShell shell(database);
    std::vector<std::string> pragmas;
    std::vector<Prepared> prepared;

    // A first run of each case captures its SQL and warms the page cache; its replies are checked against the
    // baseline's rows where both are a page of contacts.
    for (auto& spec : cases()) {
        bench::SqlCapture::begin();
        const auto replies = program.run(spec.calls);
        const auto captured = bench::SqlCapture::end();
        for (std::size_t i = 0; i < replies.size(); ++i) {
            if (replies[i].status != quill::commands::ReplyStatus::success)
                std::printf("  note: %s answered %s: %s\n", spec.calls[i].command.c_str(),
                            replies[i].status == quill::commands::ReplyStatus::not_found ? "not found" : "a failure",
                            replies[i].body.c_str());
        }
        Prepared p{spec, {}, {}, {}};
        for (const auto& sql : captured) {
            if (is_pragma(sql)) {
                if (std::find(pragmas.begin(), pragmas.end(), sql) == pragmas.end()) pragmas.push_back(sql);
            } else {
                p.baseline.push_back(sql);
            }
        }
        if (spec.baseline_sql) p.baseline = {*spec.baseline_sql};
        if (prepared.empty()) shell.run(script_of(pragmas)); // set once, as on a kept connection
        if (spec.calls.size() == 1 && spec.calls[0].command == "list_contacts" && !p.baseline.empty()) {
            const auto expected = ids_of(shell.run(p.baseline.back() + ";"));
            if (ids_of(replies[0].body) != expected)
                std::printf("  WARNING: %s: the program's rows differ from the baseline's\n", spec.label.c_str());
        }
        prepared.push_back(std::move(p));
    }

    const char* rounds_text = std::getenv("READ_BENCH_ROUNDS");
    const int rounds = std::max(1, rounds_text ? std::atoi(rounds_text) : 5);
    for (int round = 0; round < rounds; ++round) {
        for (auto& p : prepared) {
            auto time_program = [&] {
                const auto started = Clock::now();
                program.run(p.spec.calls);
                p.program_ms.push_back(ms_since(started));
            };
            auto time_baseline = [&] {
                const auto started = Clock::now();
                shell.run_quietly(script_of(p.baseline));
                p.baseline_ms.push_back(ms_since(started));
            };
            // Alternating which goes first, so that neither always finds the other's pages freshly cached.
            if (round % 2 == 0) {
                time_program();
                time_baseline();
            } else {
                time_baseline();
                time_program();
            }
        }
    }

    std::printf("1,000,000 contacts; medians of %d interleaved runs; ratio = program / sqlite3 shell with the same "
                "SQL\n(aim: 1.10x or less; below 1.00x for the deep page, whose baseline is the naive SQL)\n",
                rounds);
    std::printf("%-44s %12s %12s %8s\n", "", "program", "sqlite3", "ratio");
    for (const auto& p : prepared) {
        const double mine = median(p.program_ms), theirs = median(p.baseline_ms);
        std::printf("%-44s %9.2f ms %9.2f ms %7.2fx\n", p.spec.label.c_str(), mine, theirs, mine / theirs);
    }
    print_connection_cost(database, pragmas);

    if (plans) {
        for (const auto& p : prepared) {
            std::printf("\n== %s\n", p.spec.label.c_str());
            for (const auto& sql : p.baseline)
                std::printf("%s;\n%s", sql.c_str(), shell.run("EXPLAIN QUERY PLAN " + sql + ";").c_str());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_read_path DATABASE [--plans]\n");
        return 2;
    }
    try {
        return run(argv[1], argc > 2 && std::string(argv[2]) == "--plans");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
