/*
 * Chooses the language of an answer and records its suggestion on the sender's contacts. Agents
 * and rules treat the contact's language differently, so the two choosers are not interchangeable.
 */
#include "autoreply/reply_language.h"

#include <ctime>

#include "core/language.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::autoreply {

std::string agent_reply_language(const PendingMessage& message, const records::AutoReplyAgent& agent) {
    if (auto code = core::normalize_language_code(message.language)) return *code;
    return agent.default_language;
}

std::string rule_reply_language(const PendingMessage& message, std::string_view default_language) {
    // A language that is not blank is passed on without normalising, unlike for agents.
    return text::is_blank(message.language) ? std::string(default_language) : message.language;
}

std::string reply_suggestion_line(std::string_view note, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    // UTC rather than local time, to agree with the literal "UTC" in the format.
    gmtime_r(&seconds, &parts);
    // A stamp such as "2026-03-01 10:20 UTC" takes 20 characters and the terminator.
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M UTC", &parts);
    return "[Auto reply suggestion \u00b7 " + std::string(stamp, length) + "] " +
           std::string(text::trim_white_space(note));
}

bool append_reply_suggestion_note(const std::filesystem::path& database, std::string_view sender_email,
                                  std::string_view note, std::chrono::system_clock::time_point now) {
    if (text::is_blank(note)) return false;
    // Built once, so every matching contact gets the same stamp. In the update, notes of spaces
    // only are replaced; other text gets a line feed and then the line.
    const std::string line = reply_suggestion_line(note, now);
    auto db = storage::open_database(database);
    return storage::or_fail("Unable to add the suggestion to the contact note: ", [&] {
        db.prepare("UPDATE contacts SET notes = CASE WHEN trim(notes) = '' THEN ?2 ELSE notes || char(10) || ?2 END, "
                   "updated_at = CURRENT_TIMESTAMP "
                   "WHERE lower(trim(email)) = lower(trim(?1)) AND status <> 'deleted' AND archived_at IS NULL")
            .bind_all(sender_email, line)
            .run();
        // Counts the rows of the update just run, so no other statement may come between.
        return db.changes() > 0;
    });
}

} // namespace quill::autoreply
