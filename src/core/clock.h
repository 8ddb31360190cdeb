// The time as the program sees it, and its way to wait. The program uses the system clock; tests hand in a
// clock they move, so that due retries and the turn of the UTC day can be tried without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quill::core {

using Moment = std::chrono::system_clock::time_point;

struct Clock {
    std::function<Moment()> now;
    std::function<void(std::chrono::milliseconds)> sleep_for;
};

// std::chrono::system_clock and std::this_thread::sleep_for.
Clock system_clock();

// The moment in SQLite's CURRENT_TIMESTAMP form, "2026-12-15 23:59:59" (UTC, whole seconds), so that texts the
// program writes and texts SQLite writes compare as one form.
std::string timestamp_text(Moment moment);

// The UTC date of the moment, "2026-12-15", as SQLite's date() writes it.
std::string date_text(Moment moment);

// The timestamp_text of `seconds` after the moment. The sum saturates: it never overflows, never goes before the
// moment, and stops at 9999-12-31 23:59:59, the last moment the text form can hold.
std::string timestamp_text_after(Moment moment, std::int64_t seconds);

} // namespace quill::core
