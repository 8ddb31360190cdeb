/*
 * Builds the translated notice and tries to send it at most once per object.
 */
#include "app/keeps_running_notice.h"

#include "inbox/mail_notices.h"

namespace quill::app {

core::Notice keeps_running_notice(std::string_view language) {
    return {inbox::translate_notification_text(kKeepsRunningTitle, language),
            inbox::translate_notification_text(kKeepsRunningBody, language)};
}

void KeepsRunningNotice::window_hidden(bool tray_shown, core::Notifier* notifier,
                                       const std::function<std::string()>& language) {
    // Returning here leaves told_ unset, so a later hide without a tray icon can still give the
    // notice.
    if (tray_shown || told_ || !notifier) return;
    // Set before the attempt: a throw from language() or notify() uses up the one try.
    told_ = true;
    try {
        notifier->notify(keeps_running_notice(language()));
    } catch (...) {
        // A courtesy: without it the program runs on as before.
    }
}

} // namespace quill::app
