/*
 * Loads the off-hours settings from the single settings row and turns the stored texts into typed
 * values. The raw columns are read first, then days, times, replies and default language are
 * converted in turn. A stored value that cannot be read ends the load with a UserError naming the
 * setting. When the feature is disabled, the conversion is skipped entirely.
 */
#include "autoreply/off_hours_settings.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "commands/json_parse.h"
#include "core/language.h"
#include "core/settings_validation.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::autoreply {
namespace {

using commands::UserError;

const std::string kDaysInvalid = "The saved business days are invalid: ";

// The texts as stored, before any check; they stay empty when the feature is disabled.
struct StoredColumns {
    bool enabled = false;
    std::string days_json;
    std::string start;
    std::string end;
    std::string default_language;
    std::string replies_json;
};

StoredColumns read_columns(const std::filesystem::path& database_path) {
    storage::Connection db = storage::open_database(database_path);
    try {
        auto query = db.prepare(
            "SELECT off_hours_auto_reply_enabled, off_hours_business_days_json, off_hours_business_start, "
            "off_hours_business_end, off_hours_default_language, off_hours_replies_json FROM settings WHERE id = 1");
        const storage::Row row(query);
        // A missing row is raised as a SqliteError so that the handler below gives it the same
        // opening words as a failed query.
        if (!query.step()) throw storage::SqliteError(0, "the settings row is missing");
        StoredColumns columns;
        columns.enabled = row.get<bool>("off_hours_auto_reply_enabled");
        // Returning here means that damaged days, times or replies cause no error while the
        // feature is off.
        if (!columns.enabled) return columns;
        columns.days_json = row.get<std::string>("off_hours_business_days_json");
        columns.start = row.get<std::string>("off_hours_business_start");
        columns.end = row.get<std::string>("off_hours_business_end");
        columns.default_language = row.get<std::string>("off_hours_default_language");
        columns.replies_json = row.get<std::string>("off_hours_replies_json");
        return columns;
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read off-hours auto-reply settings: ") + e.what());
    }
}

// The stored JSON read as T by the argument rules; the parser's or reader's description on failure.
template <class T> T read_json_column(const std::string& stored, const std::string& failure) {
    try {
        // Two kinds of failure can arise here: text that is not JSON, and JSON of the wrong shape
        // for T. Both become a UserError that opens with the caller's failure text.
        return commands::read_argument<T>(commands::parse_json(stored));
    } catch (const commands::JsonParseError& e) {
        throw UserError(failure + e.what());
    } catch (const commands::ArgumentError& e) {
        throw UserError(failure + e.what());
    }
}

unsigned read_day_number(const nlohmann::json& value) {
    constexpr std::string_view kExpected = "u32";
    if (!value.is_number_integer()) commands::refuse_type(value, kExpected);
    // The JSON library holds integers as signed or unsigned, so the range is tested in the value's
    // own type. Reading -1 as unsigned would wrap to a huge number, which is why the sign is
    // tested before the conversion. 4294967296 is refused as out of range and 1.5 as the wrong
    // type, while 9 passes here and is dropped by read_business_days.
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= UINT32_MAX
                              : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= std::int64_t{UINT32_MAX};
    if (!in_range) commands::refuse_value(value, kExpected);
    return static_cast<unsigned>(value.get<std::uint64_t>());
}

// Numbers outside 1..7 are left out without failing, as the save never stores them.
std::set<unsigned> read_business_days(const std::string& stored) {
    // The elements stay raw JSON so that read_day_number can check them one by one; its errors get
    // the same prefix as those of the array.
    const auto numbers = read_json_column<std::vector<nlohmann::json>>(stored, kDaysInvalid);
    std::set<unsigned> days;
    try {
        // The set sorts the days and merges duplicates: [5, 1, 1, 9] becomes 1 and 5.
        for (const nlohmann::json& number : numbers)
            if (const unsigned day = read_day_number(number); day >= 1 && day <= 7) days.insert(day);
    } catch (const commands::ArgumentError& e) {
        throw UserError(kDaysInvalid + e.what());
    }
    return days;
}

TimeOfDay read_time(const std::string& stored, const char* failure) {
    // The rule the save checked with, so a value it accepted is never refused here.
    const auto time = core::parse_business_time(stored);
    // Here the failure text is a whole sentence, not a prefix as in read_json_column.
    if (!time) throw UserError(failure);
    return TimeOfDay{time->first, time->second};
}

} // namespace

OffHoursSettings read_off_hours_settings(const std::filesystem::path& database_path) {
    const StoredColumns columns = read_columns(database_path);
    OffHoursSettings settings;
    if (!columns.enabled) return settings;
    settings.business_days = read_business_days(columns.days_json);
    settings.business_start = read_time(columns.start, "The saved business start time is invalid.");
    settings.business_end = read_time(columns.end, "The saved business end time is invalid.");
    // The keys go through the code normalisation because pick_off_hours_reply looks them up by
    // normalised language codes.
    settings.replies = core::with_normalized_codes(read_json_column<std::map<std::string, records::OffHoursReply>>(
        columns.replies_json, "The saved off-hours replies are invalid: "));
    settings.default_language = core::normalized_or_stored(columns.default_language);
    // Set last, after all the conversions that can throw have succeeded.
    settings.enabled = true;
    return settings;
}

} // namespace quill::autoreply
