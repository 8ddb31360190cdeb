// Time to read JSON from outside: a command body carrying a whole file in one string, a command body of many small
// records, and a contact-sync snapshot of 20,000 entries read whole and in the pieces a file gives.
#include <algorithm>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "contactsync/sync_json.h"

namespace {

using quill::contactsync::Snapshot;
using quill::contactsync::SnapshotEntry;

// An import as the page sends it: about 8 MB of CSV, with quotes, line breaks and some Chinese, in one string.
std::string file_body() {
    std::string csv;
    for (int i = 0; i < 100'000; ++i) {
        const std::string n = std::to_string(i);
        csv += "user" + n + "@example.com,First" + n + ",\"Last, " + n + "\",";
        // Every fifth row has two Chinese characters, six bytes of UTF-8, in place of the company
        // name.
        csv += i % 5 == 0 ? "\xE6\x98\x8E\xE9\x99\x88" : "Company " + n;
        csv += ",+6012" + n + "\r\n";
    }
    // dump() escapes the quotes and line breaks inside csv, so the body is longer than the CSV
    // itself and cannot be copied out of the text unchanged.
    return nlohmann::json({{"fileName", "contacts.csv"}, {"content", csv}, {"listId", 7}}).dump();
}

// Many small records, as a batch of contacts with custom values on every fourth one.
std::string records_body() {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        // Ids run downwards, from 1,000,000 for the first row to 999,501 for the last.
        nlohmann::json row = {{"id", 1'000'000 - i},
                              {"email", "user" + n + "@example.com"},
                              {"firstName", i % 5 == 0 ? "\xE6\x98\x8E" : "First" + n},
                              {"lastName", "Last" + n},
                              {"phone", "+6012" + n},
                              {"address", n + " Jalan Ampang, Kuala Lumpur"},
                              {"notes", i % 10 == 0 ? "Met at the \"Open day\".\nCall back in May." : ""},
                              {"score", 0.5 * i},
                              {"subscribed", i % 3 != 0},
                              {"lastSentAt", nullptr}};
        // A list of pairs that each start with a string becomes a JSON object, here
        // {"size":"M","visits":4} for row 4. Rows not divisible by four have no customFields key
        // at all.
        if (i % 4 == 0) row["customFields"] = {{"size", "M"}, {"visits", i}};
        rows.push_back(std::move(row));
    }
    return nlohmann::json({{"contacts", rows}}).dump();
}

// Builds the snapshot in memory and serializes it, so both snapshot benchmarks read the same text
// for the same count.
std::string snapshot_text(int count) {
    Snapshot snapshot{1, "prowlmere", {}};
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        SnapshotEntry e;
        e.local_id = n;
        // Pads the number to the twelve digits of a UUID's last group: 42 becomes ten zeros and
        // "42". The min() keeps the unsigned subtraction from wrapping if the number were ever
        // longer than twelve digits.
        e.sync_id = "00000000-0000-4000-8000-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n;
        e.source_app = "prowlmere";
        e.updated_at = 1'700'000'000'000 + i;
        auto& c = e.contact;
        c.first_name = i % 5 == 0 ? "\xE6\x98\x8E" : "First" + n;
        c.last_name = "Last" + n;
        // Joined after both names are set; entry 7 gives "First7 Last7".
        c.display_name = c.first_name + " " + c.last_name;
        c.email = "peer" + n + "@example.net";
        c.phone = "+6012" + n;
        c.address = n + " Jalan Ampang, Kuala Lumpur";
        c.country_name = "Malaysia";
        c.country_code = "MY";
        c.company = "Peer Company " + n;
        c.consent = "opt_in";
        // Every tenth entry has a long note whose end needs escaping; the others have an empty
        // one.
        c.notes = i % 10 == 0 ? std::string(400, 'n') + "\n\"quoted\"" : "";
        if (i % 4 == 0) {
            c.variables["size"] = {"Size", "single_select", {"S", "M", "L"}, "L"};
            c.variables["visits"] = {"Visits", "number", {}, i};
        }
        // c refers into e, so it must not be used after this move.
        snapshot.entries.push_back(std::move(e));
    }
    return quill::contactsync::snapshot_text(snapshot);
}

// The caller builds the text before the loop starts, so only parsing is timed, together with
// freeing the parsed value at the end of each iteration.
void read_body(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto value = quill::commands::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    // Total bytes over all iterations, from which the library reports a rate in bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_file_body(benchmark::State& state) {
    // The temporary string lives until read_body returns, so the reference stays valid for the
    // whole run.
    read_body(state, file_body());
}

void read_records_body(benchmark::State& state) {
    read_body(state, records_body());
}

void read_snapshot_whole(benchmark::State& state) {
    const std::string text = snapshot_text(20'000);
    for (auto _ : state) {
        auto snapshot = quill::contactsync::parse_snapshot(text);
        benchmark::DoNotOptimize(snapshot.entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// As a file gives it: as much as the reader asks for, 64 KiB at the most.
void read_snapshot_in_pieces(benchmark::State& state) {
    const std::string text = snapshot_text(20'000);
    for (auto _ : state) {
        // Starts again at zero in each iteration, so each one reads the whole text.
        std::size_t at = 0;
        auto snapshot = quill::contactsync::parse_snapshot(
            [&](char* buffer, std::size_t size) {
                // The smallest of the room in the buffer, the bytes left and 65,536. With 100,000
                // bytes left and a larger buffer, successive calls give 65,536, then 34,464, then
                // 0 at the end of the text.
                const std::size_t n = std::min({size, text.size() - at, std::size_t(1) << 16});
                std::memcpy(buffer, text.data() + at, n);
                at += n;
                return n;
            },
            text.size());
        benchmark::DoNotOptimize(snapshot.entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(read_file_body)->Unit(benchmark::kMillisecond);
BENCHMARK(read_records_body)->Unit(benchmark::kMicrosecond);
BENCHMARK(read_snapshot_whole)->Unit(benchmark::kMillisecond);
BENCHMARK(read_snapshot_in_pieces)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
