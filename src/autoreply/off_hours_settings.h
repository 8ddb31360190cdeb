// The off-hours reply settings as the auto-reply pass reads them once per pass.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "records/shared_records.h"

namespace quill::autoreply {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;

    int minute_of_day() const { return hour * 60 + minute; }
    bool operator==(const TimeOfDay&) const = default;
};

struct OffHoursSettings {
    bool enabled = false;
    std::set<unsigned> business_days; // 1 = Monday ... 7 = Sunday
    TimeOfDay business_start{9, 0};
    TimeOfDay business_end{17, 0}; // exclusive
    std::string default_language;
    // By language code, in byte order of the codes.
    std::map<std::string, records::OffHoursReply> replies;
};

// Reads settings row 1. Switched off, the other columns are not looked at. The language codes are normalised again
// where they normalise, so codes an earlier rule stored lower-cased still match. Throws commands::UserError with
// "Unable to read off-hours auto-reply settings: ..." or the sentence of the first saved value that is invalid.
OffHoursSettings read_off_hours_settings(const std::filesystem::path& database_path);

} // namespace quill::autoreply
