#include "records/settings_results.h"

#include "commands/json_writer.h"

namespace quill::records {

void write_json(commands::JsonWriter& w, const AppSettings& s) {
    w.begin_object();
    w.field("language", s.language);
    w.field("appearance", s.appearance);
    w.field("layoutTheme", s.layout_theme);
    w.field("defaultSmtpLimit", s.default_smtp_limit);
    w.field("verifyBeforeImport", s.verify_before_import);
    w.field("verifyBeforeSend", s.verify_before_send);
    w.field("delayMinSeconds", s.delay_min_seconds);
    w.field("delayMaxSeconds", s.delay_max_seconds);
    w.field("maxRetryAttempts", s.max_retry_attempts);
    w.field("aiProvider", s.ai_provider);
    w.field("aiModel", s.ai_model);
    w.field("aiApiKeyConfigured", s.ai_api_key_configured);
    w.field("backgroundMode", s.background_mode);
    w.field("startAtLogin", s.start_at_login);
    w.field("notificationsEnabled", s.notifications_enabled);
    w.field("inboxNotificationsEnabled", s.inbox_notifications_enabled);
    w.field("unsubscribeMonitoringEnabled", s.unsubscribe_monitoring_enabled);
    w.field("unsubscribeFooterEn", s.unsubscribe_footer_en);
    w.field("unsubscribeFooterMs", s.unsubscribe_footer_ms);
    w.field("unsubscribeFooterZhCn", s.unsubscribe_footer_zh_cn);
    w.field("unsubscribeFooters", s.unsubscribe_footers);
    w.field("autoReplyProcessExistingOnStartup", s.auto_reply_process_existing_on_startup);
    w.field("offHoursAutoReplyEnabled", s.off_hours_auto_reply_enabled);
    w.field("offHoursBusinessDays", s.off_hours_business_days);
    w.field("offHoursBusinessStart", s.off_hours_business_start);
    w.field("offHoursBusinessEnd", s.off_hours_business_end);
    w.field("offHoursDefaultLanguage", s.off_hours_default_language);
    w.field("offHoursReplies", s.off_hours_replies);
    w.field("googleAnalyticsEnabled", s.google_analytics_enabled);
    w.field("googleAnalyticsPropertyId", s.google_analytics_property_id);
    w.field("googleAnalyticsCredentialsConfigured", s.google_analytics_credentials_configured);
    w.end_object();
}

} // namespace quill::records
