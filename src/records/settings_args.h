// The argument record of `save_settings`. It carries the AI provider key and the analytics service-account key,
// so it prints itself only through its redacting summary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/shared_records.h"

namespace quill::records {

// The argument `settings` of `save_settings`: the keys of the settings record, with the two secrets to store or
// clear in place of whether they are configured.
struct SaveAppSettingsInput {
    std::string language;
    std::string appearance;
    std::string layout_theme = "office";
    std::int64_t default_smtp_limit = 0;
    bool verify_before_import = false;
    bool verify_before_send = false;
    std::int64_t delay_min_seconds = 0;
    std::int64_t delay_max_seconds = 0;
    std::int64_t max_retry_attempts = 0;
    std::string ai_provider;
    std::string ai_model;
    std::optional<std::string> ai_api_key; // secret; none or blank keeps the stored key
    bool clear_ai_api_key = false;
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
    std::map<std::string, OffHoursReply> off_hours_replies;
    bool google_analytics_enabled = false;
    std::string google_analytics_property_id;
    std::optional<std::string> google_analytics_credentials_json; // secret; none or blank keeps the stored key
    bool clear_google_analytics_credentials = false;

    static const commands::RecordSpec<SaveAppSettingsInput>& record_spec();
};

// Every field as JSON text; a given secret is written as "<redacted>", an absent one as null.
std::string redacted_summary(const SaveAppSettingsInput& r);
std::ostream& operator<<(std::ostream& out, const SaveAppSettingsInput& r);

} // namespace quill::records
