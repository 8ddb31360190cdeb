// Whether an off-hours reply is due: business days and hours on this computer's local clock.
#pragma once

#include <ctime>

#include "autoreply/off_hours_settings.h"

namespace quill::autoreply {

// A moment of the local week: ISO weekday (Monday 1 ... Sunday 7) and minute of the day (seconds dropped).
struct LocalMoment {
    int weekday = 1;
    int minute_of_day = 0;
    bool operator==(const LocalMoment&) const = default;
};

// True when the settings are on and `now` lies outside business hours. A window whose start is not before its end
// runs past midnight (a full day when they are equal), and its part after midnight belongs to the day it began on.
bool is_off_hours_at(const OffHoursSettings& settings, LocalMoment now);

// `time` on the operating system's local clock (its time zone and daylight saving, TZ included).
LocalMoment local_moment(std::time_t time);

bool is_off_hours_now(const OffHoursSettings& settings);

} // namespace quill::autoreply
