/*
 * Decides whether a moment lies outside business hours, from the weekday and minute of the local
 * clock.
 */
#include "autoreply/business_hours.h"

namespace quill::autoreply {

bool is_off_hours_at(const OffHoursSettings& settings, LocalMoment now) {
    if (!settings.enabled) return false;
    const auto is_business_day = [&](int day) { return settings.business_days.contains(static_cast<unsigned>(day)); };
    const int yesterday = now.weekday == 1 ? 7 : now.weekday - 1;
    const int start = settings.business_start.minute_of_day();
    const int end = settings.business_end.minute_of_day();
    const int minute = now.minute_of_day;
    // For 22:00 to 06:00 with only Friday as business day, Saturday 02:00 is minute 120, below
    // 360, and yesterday is 5, so it counts as business time. Saturday 23:00 does not.
    const bool in_business_hours =
        start < end ? is_business_day(now.weekday) && start <= minute && minute < end
                    : (is_business_day(now.weekday) && minute >= start) || (is_business_day(yesterday) && minute < end);
    return !in_business_hours;
}

LocalMoment local_moment(std::time_t time) {
    // localtime_r, unlike localtime, need not look at TZ again; tzset makes a changed zone count.
    tzset();
    std::tm local{};
    if (!localtime_r(&time, &local)) gmtime_r(&time, &local);
    // The C library counts Sunday as 0, while the settings' days are compared with 7.
    return LocalMoment{local.tm_wday == 0 ? 7 : local.tm_wday, local.tm_hour * 60 + local.tm_min};
}

bool is_off_hours_now(const OffHoursSettings& settings) {
    return is_off_hours_at(settings, local_moment(std::time(nullptr)));
}

} // namespace quill::autoreply
