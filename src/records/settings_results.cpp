/*
 * Maps the settings answer to its JSON keys and, for most fields, to the name of a column. One
 * table carries both names, so renaming a member leaves the JSON key and the column untouched. The
 * writer adds nothing of its own and passes the record to that table. The keys largely match those
 * of the save argument, but here each secret is replaced by a flag saying whether it is
 * configured.
 */
#include "records/settings_results.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"

namespace quill::records {

// Six keys name no column: the two configured flags, unsubscribeFooters, offHoursBusinessDays,
// offHoursDefaultLanguage and offHoursReplies. This table gives no source for their values, so
// code that fills the record from a row has to set them itself. For the others the column is the
// key in snake case, as layoutTheme goes with layout_theme. A key is also required here where the
// save argument has a default, such as layoutTheme.
const commands::RecordSpec<AppSettings>& AppSettings::record_spec() {
    using R = AppSettings;
    // Plain auto makes spec an object of its own, even if the last call in the chain returns a
    // reference into the temporary it started from; auto& could leave it dangling.
    static const auto spec =
        commands::RecordSpec<R>("AppSettings")
            .required("language", &R::language, commands::Column{"language"})
            .required("appearance", &R::appearance, commands::Column{"appearance"})
            .required("layoutTheme", &R::layout_theme, commands::Column{"layout_theme"})
            .required("defaultSmtpLimit", &R::default_smtp_limit, commands::Column{"default_smtp_limit"})
            .required("verifyBeforeImport", &R::verify_before_import, commands::Column{"verify_before_import"})
            .required("verifyBeforeSend", &R::verify_before_send, commands::Column{"verify_before_send"})
            .required("delayMinSeconds", &R::delay_min_seconds, commands::Column{"delay_min_seconds"})
            .required("delayMaxSeconds", &R::delay_max_seconds, commands::Column{"delay_max_seconds"})
            .required("maxRetryAttempts", &R::max_retry_attempts, commands::Column{"max_retry_attempts"})
            .required("aiProvider", &R::ai_provider, commands::Column{"ai_provider"})
            .required("aiModel", &R::ai_model, commands::Column{"ai_model"})
            .required("aiApiKeyConfigured", &R::ai_api_key_configured)
            .required("backgroundMode", &R::background_mode, commands::Column{"background_mode"})
            .required("startAtLogin", &R::start_at_login, commands::Column{"start_at_login"})
            .required("notificationsEnabled", &R::notifications_enabled, commands::Column{"notifications_enabled"})
            .required("inboxNotificationsEnabled", &R::inbox_notifications_enabled,
                      commands::Column{"inbox_notifications_enabled"})
            .required("unsubscribeMonitoringEnabled", &R::unsubscribe_monitoring_enabled,
                      commands::Column{"unsubscribe_monitoring_enabled"})
            .required("unsubscribeFooterEn", &R::unsubscribe_footer_en, commands::Column{"unsubscribe_footer_en"})
            .required("unsubscribeFooterMs", &R::unsubscribe_footer_ms, commands::Column{"unsubscribe_footer_ms"})
            .required("unsubscribeFooterZhCn", &R::unsubscribe_footer_zh_cn,
                      commands::Column{"unsubscribe_footer_zh_cn"})
            .required("unsubscribeFooters", &R::unsubscribe_footers)
            .required("autoReplyProcessExistingOnStartup", &R::auto_reply_process_existing_on_startup,
                      commands::Column{"auto_reply_process_existing_on_startup"})
            .required("offHoursAutoReplyEnabled", &R::off_hours_auto_reply_enabled,
                      commands::Column{"off_hours_auto_reply_enabled"})
            .required("offHoursBusinessDays", &R::off_hours_business_days)
            .required("offHoursBusinessStart", &R::off_hours_business_start,
                      commands::Column{"off_hours_business_start"})
            .required("offHoursBusinessEnd", &R::off_hours_business_end, commands::Column{"off_hours_business_end"})
            .required("offHoursDefaultLanguage", &R::off_hours_default_language)
            .required("offHoursReplies", &R::off_hours_replies)
            .required("googleAnalyticsEnabled", &R::google_analytics_enabled,
                      commands::Column{"google_analytics_enabled"})
            .required("googleAnalyticsPropertyId", &R::google_analytics_property_id,
                      commands::Column{"google_analytics_property_id"})
            .required("googleAnalyticsCredentialsConfigured", &R::google_analytics_credentials_configured);
    return spec;
}

// Depends on the spec for the whole output, so a member added to the struct but not to the spec is
// left out of the answer without any compile error.
void write_json(commands::JsonWriter& w, const AppSettings& r) {
    AppSettings::record_spec().write(w, r);
}

} // namespace quill::records
