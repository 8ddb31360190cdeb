// The settings record as `get_settings` and `save_settings` answer it. Secrets never travel in it: it says only
// whether the AI key and the analytics service-account key are stored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/shared_records.h"

namespace quill::commands {
// Declaring these names is enough because the header uses them only by reference; code that calls
// into them must include their full definitions.
class JsonWriter;
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// Numbers and flags start at zero or false, so a default-built record has no indeterminate values.
struct AppSettings {
    std::string language;
    std::string appearance;
    // Starts empty, unlike the save argument's member, which starts as "office".
    std::string layout_theme;
    std::int64_t default_smtp_limit = 0;
    bool verify_before_import = false;
    bool verify_before_send = false;
    std::int64_t delay_min_seconds = 0;
    std::int64_t delay_max_seconds = 0;
    std::int64_t max_retry_attempts = 0;
    std::string ai_provider;
    std::string ai_model;
    // Set separately from the columns, as the spec names none for it.
    bool ai_api_key_configured = false;
    bool background_mode = false;
    bool start_at_login = false;
    bool notifications_enabled = false;
    bool inbox_notifications_enabled = false;
    bool unsubscribe_monitoring_enabled = false;
    std::string unsubscribe_footer_en;
    std::string unsubscribe_footer_ms;
    std::string unsubscribe_footer_zh_cn;
    std::map<std::string, std::string> unsubscribe_footers;
    bool auto_reply_process_existing_on_startup = false;
    bool off_hours_auto_reply_enabled = false;
    std::vector<std::int64_t> off_hours_business_days;
    std::string off_hours_business_start;
    std::string off_hours_business_end;
    std::string off_hours_default_language;
    // Keyed by language tag; a map holds at most one reply for each.
    std::map<std::string, OffHoursReply> off_hours_replies;
    bool google_analytics_enabled = false;
    std::string google_analytics_property_id;
    bool google_analytics_credentials_configured = false;

    // Compares all members, maps and lists included, so a new field joins the comparison by
    // itself. It relies on OffHoursReply having its own equality.
    bool operator==(const AppSettings&) const = default;

    static const commands::RecordSpec<AppSettings>& record_spec();
};

void write_json(commands::JsonWriter& w, const AppSettings& s);

} // namespace quill::records
