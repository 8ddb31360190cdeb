/*
 * Turns moments into fixed-width UTC text by flooring them to whole seconds and splitting those
 * into a calendar date and a time of day. The three text functions share one formatter, so their
 * results sort as text in time order for four-digit years.
 */
#include "core/clock.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace quill::core {

namespace {

using Seconds = std::chrono::sys_seconds;

// 9999-12-31 23:59:59 UTC.
constexpr std::int64_t kLastWritableSecond = 253'402'300'799;

// Flooring to the day leaves a remainder from 0 up to just under 24 hours, even for dates before
// 1970.
std::string format(Seconds moment, bool with_time) {
    const auto day = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{moment - day};
    char text[32];
    const int length =
        with_time ? std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02lld", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                  static_cast<long long>(time.seconds().count()))
                  : std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return std::string(text, static_cast<std::size_t>(length));
}

// floor and not a cast: half a second before 1970 becomes 23:59:59 of the day before, where a cast
// would round up to midnight.
Seconds whole_seconds(Moment moment) {
    return std::chrono::floor<std::chrono::seconds>(moment);
}

} // namespace

Clock system_clock() {
    return Clock{[] { return std::chrono::system_clock::now(); },
                 [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

std::string timestamp_text(Moment moment) {
    return format(whole_seconds(moment), true);
}

std::string date_text(Moment moment) {
    return format(whole_seconds(moment), false);
}

std::string timestamp_text_after(Moment moment, std::int64_t seconds) {
    const std::int64_t start = whole_seconds(moment).time_since_epoch().count();
    // Never negative, since std::clamp needs its lower bound not above its upper one. Ten seconds
    // before the limit, a request for 60 is cut to 10; a negative request becomes 0.
    const std::int64_t room = std::max<std::int64_t>(kLastWritableSecond - start, 0);
    const std::int64_t end = start + std::clamp<std::int64_t>(seconds, 0, room);
    return format(Seconds(std::chrono::seconds(std::min(end, kLastWritableSecond))), true);
}

} // namespace quill::core
