/*
 * Gathers the earlier mail between a sender and an account as labelled text turns. One query picks
 * the rows, each becomes a role, subject and body, and the context function joins the turns into
 * one string.
 */
#include "autoreply/conversation.h"

#include <algorithm>

#include "commands/errors.h"
#include "core/text.h"
#include "inbox/html_text.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::autoreply {

// A text body of nothing but white space counts as blank, so the HTML is converted in that case
// too.
std::string message_body_text(const std::string& text_body, const std::string& html_body) {
    return text::is_blank(text_body) ? inbox::html_to_text(html_body) : text_body;
}

std::vector<std::string> load_conversation_turns(const std::filesystem::path& database, const PendingMessage& message,
                                                 std::int64_t count) {
    auto db = storage::open_database(database);
    std::vector<std::string> turns;
    try {
        // Newest first is needed for LIMIT to keep the latest messages; the id decides between
        // equal times. A sent message matches only if its whole recipient line is the sender's
        // address, ignoring case.
        auto s = db.prepare("SELECT local_folder, subject, text_body, html_body FROM incoming_emails "
                            "WHERE smtp_account_id = ?1 AND id <> ?2 AND (lower(sender_email) = lower(?3) "
                            "OR (local_folder = 'sent' AND lower(to_line) = lower(?3))) "
                            "ORDER BY received_at DESC, id DESC LIMIT ?4");
        s.bind_all(message.smtp_account_id, message.id, message.sender_email, count);
        const storage::Row row(s);
        while (s.step()) {
            const std::string role = row.get<std::string>("local_folder") == "sent" ? "Support" : "Customer";
            turns.push_back(role + " | " + row.get<std::string>("subject") + "\n" +
                            message_body_text(row.get<std::string>("text_body"), row.get<std::string>("html_body")));
        }
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
    // Of messages A, B, C from oldest to newest, a count of 2 reads C, B, and this turns them into
    // B, C.
    std::reverse(turns.begin(), turns.end());
    return turns;
}

std::string load_conversation_context(const std::filesystem::path& database, const PendingMessage& message,
                                      std::int64_t count) {
    return text::join(load_conversation_turns(database, message, count), kConversationTurnSeparator);
}

} // namespace quill::autoreply
