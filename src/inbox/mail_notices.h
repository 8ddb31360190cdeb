// The desktop notifications that tell the user which accounts received new mail, in the language of the
// settings. They are a courtesy: nothing that goes wrong here reaches the user or stops a synchronisation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "inbox/imap_sync.h"

namespace quill::core {
struct AppState;
}

namespace quill::inbox {

struct NewMailNotification {
    std::string title;
    std::string body;

    bool operator==(const NewMailNotification&) const = default;
};

// The text of a notification in `language` ("ms-MY" and "zh-CN" exactly; any other code reads as English). A
// text the dictionaries do not hold comes back as given.
std::string translate_notification_text(std::string_view english, std::string_view language);

// One notification per account with new mail whose IMAP side is still enabled, in the order given; none when
// inbox notifications are off. Throws commands::UserError when the settings or an account cannot be read.
std::vector<NewMailNotification> build_new_mail_notifications(const std::filesystem::path& database,
                                                              const std::vector<NewMailCount>& new_mail);

// Builds the notifications and hands each to the state's notifier; every failure only means nothing is shown.
void show_new_mail_notifications(const core::AppState& state, const std::vector<NewMailCount>& new_mail);

} // namespace quill::inbox
