// Time to write a page of 500 contacts as the reply text of list_contacts.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/json_writer.h"
#include "records/contacts_results.h"

namespace {

// Contacts as an import fills them: mostly plain ASCII, some names in Chinese, a note with quotes and a line break,
// custom values on every fourth contact.
std::vector<quill::records::Contact> page_of_contacts(int count) {
    std::vector<quill::records::Contact> page;
    // Room for the whole page at once, so that the contacts are not moved while it grows. A
    // negative count would turn into a huge size here.
    page.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        quill::records::Contact c;
        const std::string n = std::to_string(i);
        // Ids go down from 1,000,000, so a page of 500 ends at 999,501.
        c.id = 1'000'000 - i;
        c.email = "user" + n + "@example.com";
        // Both names are Chinese on the same contacts, so contact 5 has no ASCII in its display
        // name but the space between them.
        c.first_name = i % 5 == 0 ? "\xE6\x98\x8E" : "First" + n;
        c.last_name = i % 5 == 0 ? "\xE9\x99\x88" : "Last" + n;
        c.display_name = c.first_name + " " + c.last_name;
        c.phone = "+6012" + n;
        c.address = n + " Jalan Ampang, Kuala Lumpur";
        c.postcode = "50450";
        c.country = "Malaysia";
        c.country_code = "MY";
        c.company = "Company " + n;
        c.job_title = "Manager";
        c.language = "English";
        c.language_code = "en";
        c.currency = "MYR";
        c.lead_source = "Import";
        c.consent = "opt_in";
        c.notes = i % 10 == 0 ? "Met at the \"Open day\".\nCall back in May." : "";
        c.purpose = "Newsletter";
        // Contact 4 gets size "M" and visits 4; contacts 1 to 3 keep the default value of the
        // field.
        if (i % 4 == 0) c.custom_fields = {{"size", "M"}, {"visits", i}};
        c.verification_status = "valid";
        c.consent_source = "import";
        c.consent_at = "2024-05-01 10:00:00";
        c.status = "subscribed";
        c.created_at = "2024-05-01 10:00:00";
        page.push_back(std::move(c));
    }
    return page;
}

void write_contact_page(benchmark::State& state) {
    // Built once, outside the timed loop, so that filling the contacts does not count.
    const auto page = page_of_contacts(500);
    // Declared outside the loop to outlive the text. The page does not change, so the last reply's
    // size can stand for each iteration's.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = quill::commands::to_json_text(page);
        bytes = text.size();
        // Keeps the compiler from dropping the work on a text that is otherwise used only for its
        // size.
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // A plain counter, shown as the size of one reply and not divided by time or iterations.
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_contact_page)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
