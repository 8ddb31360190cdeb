/*
 * Turns the per-account counts of new mail into translated desktop notices. Building and showing
 * are separate steps: the builder reads the settings row, then each account's name, and reports
 * failures as UserError; the shower calls it and swallows those failures. The notices are all
 * built before the first is shown, so an error while reading any account means that none appear,
 * whereas an error while showing one affects that one alone.
 */
#include "inbox/mail_notices.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "commands/errors.h"
#include "core/app_state.h"
#include "core/notifier.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::inbox {

namespace {

using commands::UserError;

// These English texts are also the lookup keys into kNoticeTexts. A wording changed here without
// the same change in the dictionary entry no longer matches, and the notice then appears in
// English in every language.
constexpr std::string_view kTitle = "Quillstone · New email";
constexpr std::string_view kOneMessage = "New email received for {{account}}. Open Inbox to read it.";
constexpr std::string_view kSeveralMessages = "{{count}} new emails received for {{account}}. Open Inbox to read them.";
constexpr std::size_t kLabelCharacters = 100;

struct NoticeText {
    std::string_view key;
    std::string_view en;
    std::string_view ms_my;
    std::string_view zh_cn;
};

// The front end's own translations of these keys, compiled in from its dictionaries.
constexpr NoticeText kNoticeTexts[] = {
#include "inbox/mail_notices_texts.inc"
};

std::string_view in_language(const NoticeText& text, std::string_view language) {
    if (language == "ms-MY") return text.ms_my;
    if (language == "zh-CN") return text.zh_cn;
    return text.en;
}

// The first `count` characters (Unicode scalar values) of UTF-8 text: a cut never falls inside a character.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        // Only the first byte of a character is counted, and the cut falls where character count +
        // 1 begins. With "añb" and a count of 2, the bytes of "a" and "ñ" fill positions 0 to 2,
        // and "b" at position 3 finds seen equal to 2, so the first three bytes are returned.
        if (!continuation && seen++ == count) return text.substr(0, i);
    }
    return text;
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // is not expanded again and cannot keep the loop running.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

struct NoticeSettings {
    bool enabled = false;
    std::string language;
};

NoticeSettings read_notice_settings(storage::Connection& db) {
    auto q = db.prepare("SELECT inbox_notifications_enabled, language FROM settings WHERE id = 1");
    // The caller's handler turns this into a UserError, as it does with database errors.
    if (!q.step()) throw std::runtime_error("the settings row is missing");
    storage::Row row(q);
    return {row.get<bool>("inbox_notifications_enabled"), row.get<std::string>("language")};
}

// The account's name while its IMAP side is enabled; none once it was deleted or switched off.
std::optional<std::string> notified_account_name(storage::Connection& db, std::int64_t account_id) {
    auto q = db.prepare("SELECT s.name FROM smtp_accounts s JOIN imap_accounts i ON i.smtp_account_id = s.id "
                        "WHERE s.id = ?1 AND i.enabled = 1");
    q.bind_all(account_id);
    if (!q.step()) return std::nullopt;
    return storage::Row(q).get<std::string>("name");
}

NewMailNotification notification_for(const NewMailCount& mail, const std::string& name, const std::string& language) {
    // Translation comes before filling in, because the dictionary is keyed by the text with its
    // placeholders still in it. A count of 0 would pick the plural text, but the caller skips such
    // accounts.
    std::string body = translate_notification_text(mail.count == 1 ? kOneMessage : kSeveralMessages, language);
    // The count goes in first, so a name that contains "{{count}}" stays as written.
    replace_all(body, "{{count}}", std::to_string(mail.count));
    replace_all(body, "{{account}}", first_characters(name, kLabelCharacters));
    return {translate_notification_text(kTitle, language), std::move(body)};
}

} // namespace

std::string translate_notification_text(std::string_view english, std::string_view language) {
    for (const NoticeText& text : kNoticeTexts)
        if (text.key == english) return std::string(in_language(text, language));
    return std::string(english);
}

std::vector<NewMailNotification> build_new_mail_notifications(const std::filesystem::path& database,
                                                              const std::vector<NewMailCount>& new_mail) {
    // Returns before the database is opened, so a synchronisation without new mail costs nothing
    // here.
    if (new_mail.empty()) return {};
    auto db = storage::open_database(database);
    try {
        const NoticeSettings settings = read_notice_settings(db);
        if (!settings.enabled) return {};
        std::vector<NewMailNotification> out;
        for (const NewMailCount& mail : new_mail) {
            if (mail.count == 0) continue;
            const auto name = notified_account_name(db, mail.smtp_account_id);
            // An account without a name here was deleted or had IMAP switched off; it is passed
            // over and the rest still get their notices.
            if (name) out.push_back(notification_for(mail, *name, settings.language));
        }
        return out;
    } catch (const std::exception& e) {
        throw UserError(std::string("Unable to read incoming email notification settings: ") + e.what());
    }
}

void show_new_mail_notifications(const core::AppState& state, const std::vector<NewMailCount>& new_mail) {
    // Without a notifier there is nothing to show, so the settings are not read either.
    if (!state.notifier) return;
    std::vector<NewMailNotification> notifications;
    try {
        notifications = build_new_mail_notifications(state.database_path, new_mail);
    } catch (const std::exception&) {
        return; // a courtesy that could not be prepared is simply not shown
    }
    for (const NewMailNotification& n : notifications) {
        try {
            state.notifier->notify({n.title, n.body});
        } catch (const std::exception&) {
            // One notice that cannot be shown does not hold back the others.
        }
    }
}

} // namespace quill::inbox
