// The checks of a settings save and the stored forms they produce; nothing here touches the database or the
// credential store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/settings_args.h"

namespace quill::core {

// Every column value of the settings row as a save writes it, and the secrets to store (already trimmed).
struct ValidatedSettings {
    std::string ai_model;
    std::string google_analytics_property_id;
    std::string unsubscribe_footers_json;
    std::string unsubscribe_footer_en;
    std::string unsubscribe_footer_ms;
    std::string unsubscribe_footer_zh_cn;
    std::string off_hours_business_days_json;
    std::string off_hours_business_start;
    std::string off_hours_business_end;
    std::string off_hours_default_language;
    std::string off_hours_replies_json;
    // Set only when a new secret is to be stored; a clear flag wins over a new secret.
    std::optional<std::string> new_ai_api_key;
    std::optional<std::string> new_google_analytics_credentials;
};

// A 24-hour time of day, "H:MM" or "HH:MM" after trimming; the hour and minute.
std::optional<std::pair<int, int>> parse_business_time(std::string_view text);

// Runs every check of a save in order; the first failure throws commands::UserError with its sentence.
ValidatedSettings validate_settings(const records::SaveAppSettingsInput& input);

} // namespace quill::core
