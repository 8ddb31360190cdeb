// Fuzz target for the readers of Google Analytics answers: up to four bodies cut at NUL bytes (campaigns, trend,
// visitors, realtime) assembled into a snapshot for a period picked by the first byte. Missing or odd members
// read as zero or empty; nothing else may escape.
#include <nlohmann/json.hpp>

#include "ai/ai_failure.h"
#include "ai/analytics_snapshot.h"
#include "commands/json_parse.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill::ai;
    if (size == 0) return 0;
    static const char* const periods[] = {"hour", "day", "week", "month"};
    const AnalyticsPeriod& period = analytics_period_spec(periods[data[0] % 4]);
    std::vector<nlohmann::json> answers;
    for (const auto part : quill::fuzz::split(quill::fuzz::as_text(data + 1, size - 1), '\0', 4)) {
        try {
            answers.push_back(quill::commands::parse_json(part, {.refuse_duplicate_keys = true}));
        } catch (const quill::commands::JsonParseError&) {
            answers.push_back(nlohmann::json::object());
        }
    }
    while (answers.size() < 4)
        answers.push_back(nlohmann::json::object());
    (void)assemble_snapshot(period, "123456", answers);
    if (const auto rows = answers[1].find("rows"); rows != answers[1].end())
        (void)parse_analytics_trend_rows(period, *rows);
    for (const auto& answer : answers)
        if (answer.is_string()) (void)format_period_label(periods[data[0] % 4], answer.get<std::string>());
    return 0;
}
