/*
 * Parses a date and time with its offset into a UTC moment, then renders it as the fixed-width
 * text used for scheduling. The small readers share one cursor, `at`: each moves it past what it
 * accepted, and an empty optional or false ends the parse, except where a caller tries another
 * separator or an optional fraction. They must run in text order: date, separator, time of day,
 * offset. The schedule function adds the limits that depend on the clock and on the output format,
 * and turns every refusal into a UserError.
 */
#include "campaigns/campaign_start_time.h"

#include <cstdio>

#include "commands/errors.h"

namespace quill::campaigns {

namespace {

using namespace std::chrono;

// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> read_number(std::string_view text, std::size_t& at, int digits) {
    // The length is checked first, so the loop can index without going past the end of the text.
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The cursor moves only once all digits are accepted; a failed read leaves it where it was.
    at += digits;
    return value;
}

// A mismatch or the end of the text leaves `at` alone, which lets callers test for one character
// after another at the same place.
bool read_char(std::string_view text, std::size_t& at, char wanted) {
    if (at >= text.size() || text[at] != wanted) return false;
    ++at;
    return true;
}

// Digits after the decimal point, as microseconds; digits past the sixth are dropped.
std::optional<microseconds> read_fraction(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    std::int64_t micros = 0;
    // The worth of the first digit in microseconds; each further digit is worth a tenth. \".25\"
    // gives 2 * 100,000 + 5 * 10,000 = 250,000. After six digits integer division brings the scale
    // to 0, so later digits are consumed but add nothing.
    std::int64_t scale = 100'000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        micros += (text[at] - '0') * scale;
        scale /= 10;
        ++at;
    }
    // A point with no digit behind it is refused, not read as zero.
    if (at == start) return std::nullopt;
    return microseconds(micros);
}

// The offset east of UTC: Z or z, or a sign with "hh:mm".
std::optional<minutes> read_offset(std::string_view text, std::size_t& at) {
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
        return minutes(0);
    }
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    // The sign applies to hours and minutes together: \"-05:30\" becomes -(5 * 60 + 30) = -330
    // minutes.
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto hours = read_number(text, at, 2);
    if (!hours || *hours > 23 || !read_char(text, at, ':')) return std::nullopt;
    const auto mins = read_number(text, at, 2);
    if (!mins || *mins > 59) return std::nullopt;
    return minutes(sign * (*hours * 60 + *mins));
}

std::optional<sys_days> read_date(std::string_view text, std::size_t& at) {
    const auto y = read_number(text, at, 4);
    if (!y || !read_char(text, at, '-')) return std::nullopt;
    const auto m = read_number(text, at, 2);
    if (!m || !read_char(text, at, '-')) return std::nullopt;
    const auto d = read_number(text, at, 2);
    if (!d) return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
    // Checked before the conversion, which would quietly roll an impossible day over: 2023-02-29
    // would become 1 March. 2024-02-29 passes as a leap day.
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

std::optional<microseconds> read_time_of_day(std::string_view text, std::size_t& at) {
    const auto h = read_number(text, at, 2);
    if (!h || *h > 23 || !read_char(text, at, ':')) return std::nullopt;
    const auto m = read_number(text, at, 2);
    if (!m || *m > 59 || !read_char(text, at, ':')) return std::nullopt;
    const auto s = read_number(text, at, 2);
    // Second 60 is refused, so a leap second can't be named.
    if (!s || *s > 59) return std::nullopt;
    microseconds time = hours(*h) + minutes(*m) + seconds(*s);
    if (read_char(text, at, '.')) {
        const auto fraction = read_fraction(text, at);
        if (!fraction) return std::nullopt;
        time += *fraction;
    }
    return time;
}

} // namespace

// The written time is local to its offset, so the offset is subtracted to reach UTC: 10:00 at
// +02:00 is 08:00, and 10:00 at -05:00 is 15:00.
std::optional<sys_time<microseconds>> parse_rfc3339(std::string_view text) {
    std::size_t at = 0;
    const auto date = read_date(text, at);
    if (!date) return std::nullopt;
    if (!read_char(text, at, 'T') && !read_char(text, at, 't') && !read_char(text, at, ' ')) return std::nullopt;
    const auto time = read_time_of_day(text, at);
    if (!time) return std::nullopt;
    const auto offset = read_offset(text, at);
    // The whole text must be used up; even a trailing blank after the offset makes it invalid.
    if (!offset || at != text.size()) return std::nullopt;
    // Microseconds reach far past year 9999, where nanoseconds would overflow.
    return sys_time<microseconds>(*date) + *time - *offset;
}

// The margin is tested on the full moment, before its fraction is dropped. For example,
// \"2030-01-01T00:30:00.9+01:00\" gives \"2029-12-31 23:30:00\": the offset can move the date as
// well as the hour.
std::string campaign_schedule_text(std::string_view text, system_clock::time_point now) {
    const auto moment = parse_rfc3339(text);
    if (!moment) throw commands::UserError("Choose a valid campaign date and time.");
    // Compared in microseconds: a far moment (year 9999) does not fit in the clock's nanoseconds.
    if (*moment <= ceil<microseconds>(now) + seconds(5))
        throw commands::UserError("Schedule the campaign at least a few seconds in the future.");
    const auto whole = floor<seconds>(*moment);
    const auto day_start = floor<days>(whole);
    // The year is taken after the shift to UTC, so it can exceed the four digits that were read:
    // 9999-12-31 23:30 at -01:00 falls in year 10000.
    const year_month_day date(day_start);
    // Past year 9999 the text would no longer sort after today's, and the scheduler would start it at once.
    if (date.year() > year(9999)) throw commands::UserError("Choose a valid campaign date and time.");
    const hh_mm_ss time(whole - day_start);
    // The text takes 19 characters and the terminator, as the year has at most four digits by now.
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return out;
}

} // namespace quill::campaigns
