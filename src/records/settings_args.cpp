/*
 * Ties the keys of the save command's argument to the members of its record, and separately turns
 * a filled record into a text fit for printing. The spec drives reading, while the summary is a
 * second, handwritten list of the same keys. Nothing links the two lists, so a new field has to be
 * added to both. Streaming a record goes through the summary, which passes the two secrets through
 * one helper and the off-hours replies through another.
 */
#include "records/settings_args.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "records/redaction.h"

namespace quill::records {

// Three keys may be missing and then take a stated default: layoutTheme becomes "office",
// inboxNotificationsEnabled false and unsubscribeFooters an empty map. The two secrets are
// optional, so their members can stay without a value. The rest are required, including both clear
// flags, because leaving a secret out means keeping it and so cannot also mean removing it.
const commands::RecordSpec<SaveAppSettingsInput>& SaveAppSettingsInput::record_spec() {
    using R = SaveAppSettingsInput;
    // The "office" default repeats the member's initializer in the header; change the two
    // together, or a record built in code will differ from one read without the key.
    static const auto spec =
        commands::RecordSpec<R>("SaveAppSettingsInput")
            .required("language", &R::language)
            .required("appearance", &R::appearance)
            .defaulted("layoutTheme", &R::layout_theme, std::string("office"))
            .required("defaultSmtpLimit", &R::default_smtp_limit)
            .required("verifyBeforeImport", &R::verify_before_import)
            .required("verifyBeforeSend", &R::verify_before_send)
            .required("delayMinSeconds", &R::delay_min_seconds)
            .required("delayMaxSeconds", &R::delay_max_seconds)
            .required("maxRetryAttempts", &R::max_retry_attempts)
            .required("aiProvider", &R::ai_provider)
            .required("aiModel", &R::ai_model)
            .optional("aiApiKey", &R::ai_api_key)
            .required("clearAiApiKey", &R::clear_ai_api_key)
            .required("backgroundMode", &R::background_mode)
            .required("startAtLogin", &R::start_at_login)
            .required("notificationsEnabled", &R::notifications_enabled)
            .defaulted("inboxNotificationsEnabled", &R::inbox_notifications_enabled, false)
            .required("unsubscribeMonitoringEnabled", &R::unsubscribe_monitoring_enabled)
            .required("unsubscribeFooterEn", &R::unsubscribe_footer_en)
            .required("unsubscribeFooterMs", &R::unsubscribe_footer_ms)
            .required("unsubscribeFooterZhCn", &R::unsubscribe_footer_zh_cn)
            .defaulted("unsubscribeFooters", &R::unsubscribe_footers, std::map<std::string, std::string>())
            .required("autoReplyProcessExistingOnStartup", &R::auto_reply_process_existing_on_startup)
            .required("offHoursAutoReplyEnabled", &R::off_hours_auto_reply_enabled)
            .required("offHoursBusinessDays", &R::off_hours_business_days)
            .required("offHoursBusinessStart", &R::off_hours_business_start)
            .required("offHoursBusinessEnd", &R::off_hours_business_end)
            .required("offHoursDefaultLanguage", &R::off_hours_default_language)
            .required("offHoursReplies", &R::off_hours_replies)
            .required("googleAnalyticsEnabled", &R::google_analytics_enabled)
            .required("googleAnalyticsPropertyId", &R::google_analytics_property_id)
            .optional("googleAnalyticsCredentialsJson", &R::google_analytics_credentials_json)
            .required("clearGoogleAnalyticsCredentials", &R::clear_google_analytics_credentials);
    return spec;
}

namespace {

// Tests whether a value is present, not what it holds: an empty string still gives the marker, and
// only a missing value gives null. The summary therefore shows that a secret was given without
// showing its text or length.
nlohmann::ordered_json secret(const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(kRedacted) : nlohmann::ordered_json(nullptr);
}

// Builds the object by hand, one entry per language tag, in the sorted order of the map.
nlohmann::ordered_json replies(const std::map<std::string, OffHoursReply>& m) {
    // Starting from an explicit object makes an empty map print as {}; a default JSON value would
    // print as null.
    auto out = nlohmann::ordered_json::object();
    for (const auto& [tag, reply] : m)
        out[tag] = {{"subject", reply.subject}, {"body", reply.body}};
    return out;
}

} // namespace

// Values other than the two secrets appear in full, footers and reply texts included. A new secret
// field must be wrapped in secret() here, since nothing marks it as one automatically.
std::string redacted_summary(const SaveAppSettingsInput& r) {
    // The JSON library turns a braced list into an object only when each element is a pair
    // starting with a string; one entry of another shape would turn the whole list into an array.
    // The ordered type keeps the keys in the order written here.
    const nlohmann::ordered_json j = {
        {"language", r.language},
        {"appearance", r.appearance},
        {"layoutTheme", r.layout_theme},
        {"defaultSmtpLimit", r.default_smtp_limit},
        {"verifyBeforeImport", r.verify_before_import},
        {"verifyBeforeSend", r.verify_before_send},
        {"delayMinSeconds", r.delay_min_seconds},
        {"delayMaxSeconds", r.delay_max_seconds},
        {"maxRetryAttempts", r.max_retry_attempts},
        {"aiProvider", r.ai_provider},
        {"aiModel", r.ai_model},
        {"aiApiKey", secret(r.ai_api_key)},
        {"clearAiApiKey", r.clear_ai_api_key},
        {"backgroundMode", r.background_mode},
        {"startAtLogin", r.start_at_login},
        {"notificationsEnabled", r.notifications_enabled},
        {"inboxNotificationsEnabled", r.inbox_notifications_enabled},
        {"unsubscribeMonitoringEnabled", r.unsubscribe_monitoring_enabled},
        {"unsubscribeFooterEn", r.unsubscribe_footer_en},
        {"unsubscribeFooterMs", r.unsubscribe_footer_ms},
        {"unsubscribeFooterZhCn", r.unsubscribe_footer_zh_cn},
        {"unsubscribeFooters", r.unsubscribe_footers},
        {"autoReplyProcessExistingOnStartup", r.auto_reply_process_existing_on_startup},
        {"offHoursAutoReplyEnabled", r.off_hours_auto_reply_enabled},
        {"offHoursBusinessDays", r.off_hours_business_days},
        {"offHoursBusinessStart", r.off_hours_business_start},
        {"offHoursBusinessEnd", r.off_hours_business_end},
        {"offHoursDefaultLanguage", r.off_hours_default_language},
        {"offHoursReplies", replies(r.off_hours_replies)},
        {"googleAnalyticsEnabled", r.google_analytics_enabled},
        {"googleAnalyticsPropertyId", r.google_analytics_property_id},
        {"googleAnalyticsCredentialsJson", secret(r.google_analytics_credentials_json)},
        {"clearGoogleAnalyticsCredentials", r.clear_google_analytics_credentials},
    };
    // An indent of -1 gives one compact line, and false leaves non-ASCII text unescaped. The
    // replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw, so a badly encoded footer cannot make printing fail.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Lets logs and test messages stream a record directly and still get the redacted form.
std::ostream& operator<<(std::ostream& out, const SaveAppSettingsInput& r) {
    return out << redacted_summary(r);
}

} // namespace quill::records
