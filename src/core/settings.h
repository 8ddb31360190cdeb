// The settings record: the single row (id 1) of the table `settings`, read by `get_settings` and written whole by
// `save_settings`. The AI key and the analytics service-account key live only in the credential store; the record
// says only whether each is there.
#pragma once

#include <filesystem>
#include <string>

#include "records/settings_args.h"
#include "records/settings_results.h"

namespace quill::core {

class StartAtLogin;

// Reads the row; a damaged JSON column falls back instead of failing. Throws commands::UserError.
records::AppSettings get_settings(const std::filesystem::path& database_path);

// Validates everything first, then stores or clears the two keys, switches start at log-in when the save changes it
// (`start_at_login` may be null where the desktop offers none; then only a save that switches it on fails), writes
// the row and answers the settings read afresh. Throws commands::UserError; after a partial change the sentence
// says what was changed.
records::AppSettings save_settings(const std::filesystem::path& database_path, StartAtLogin* start_at_login,
                                   const records::SaveAppSettingsInput& input);

// What the unsubscribe footer and the STOP-reply watch need of the row, as stored.
struct StoredUnsubscribeSettings {
    bool monitoring_enabled = false;
    // The application language ("en", "ms-MY", "zh-CN").
    std::string language;
    // Language tag to footer text, as a JSON object.
    std::string footers_json;
};

// Throws commands::UserError ("Unable to read unsubscribe settings: ...").
StoredUnsubscribeSettings read_unsubscribe_settings(const std::filesystem::path& database_path);

} // namespace quill::core
