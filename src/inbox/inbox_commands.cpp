/*
 * Implements the inbox commands: listing and changing stored messages, blocking a sender, and
 * handing out or saving attachments. User input is normalised and checked first, then passed to
 * the store functions or to SQL run here, and failures come back as UserError with a sentence for
 * the user. register_commands ties each function to its command name and supplies the database
 * path from the application state. The functions share no state in memory; what they have in
 * common is the database.
 */
#include "inbox/inbox_commands.h"

#include <openssl/evp.h>

#include "commands/command_table.h"
#include "commands/errors.h"
#include "core/app_state.h"
#include "core/export_writing.h"
#include "core/text.h"
#include "inbox/attachment_names.h"
#include "inbox/commands.h"
#include "inbox/imap_accounts.h"
#include "inbox/inbox_store.h"
#include "mail/address_syntax.h"
#include "storage/database.h"

namespace quill::inbox {

namespace {

using commands::UserError;

// Folder names, search text and sender addresses all pass through here, so " Spam " and "spam"
// mean the same.
std::string normalised(const std::string& text) {
    return text::to_unicode_lower(text::trim_white_space(text));
}

std::string base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 5 bytes need 8 + 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so this cuts it off; empty input gives an empty
    // string.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The address proper of what the user asked to block: a display form "Name <addr>" gives its address.
std::optional<std::string> blockable_address(const std::string& input) {
    std::string value = normalised(input);
    // Checked twice: first the whole input, where a display name is allowed, then the extracted
    // part, which must be a bare address. The result is lower case, as the comparison in
    // block_inbox_sender requires.
    if (!mail::is_valid_email_address(value, mail::AddressForm::display_form_accepted)) return std::nullopt;
    std::string address = split_sender(value).email;
    if (address.empty() || !mail::is_valid_email_address(address, mail::AddressForm::address_only)) return std::nullopt;
    return address;
}

} // namespace

std::vector<records::IncomingEmail> list_incoming_emails(const std::filesystem::path& database,
                                                         std::optional<std::int64_t> account_id,
                                                         const std::string& search, bool unread_only,
                                                         const std::string& folder) {
    std::string view = normalised(folder);
    // The view is checked in its normalised form, and that same form goes to the query. Views to
    // list and folders to move a message into have separate checks; update_incoming_email uses the
    // other one.
    if (!is_inbox_view(view)) throw UserError("Choose a valid inbox folder.");
    return list_inbox_messages(database, account_id, normalised(search), unread_only, view);
}

// Changes only the fields present in the input. The folder is checked before the database is
// opened, so a wrong name changes nothing.
void update_incoming_email(const std::filesystem::path& database, const records::UpdateIncomingEmailInput& input) {
    std::optional<std::string> folder;
    if (input.local_folder) {
        folder = normalised(*input.local_folder);
        if (!is_inbox_folder(*folder)) throw UserError("Choose a valid destination folder.");
    }
    auto db = storage::open_database(database);
    try {
        // An absent field is bound as NULL, and COALESCE then keeps the column's old value. Read
        // and starred also set their override columns from the same parameter, which records that
        // the value was chosen locally. With no field present, updated_at still moves.
        auto statement = db.prepare(
            "UPDATE incoming_emails SET is_read = COALESCE(?2, is_read), read_override = COALESCE(?2, read_override), "
            "is_starred = COALESCE(?3, is_starred), starred_override = COALESCE(?3, starred_override), "
            "local_folder = COALESCE(?4, local_folder), is_important = COALESCE(?5, is_important), "
            "is_pinned = COALESCE(?6, is_pinned), updated_at = CURRENT_TIMESTAMP WHERE id = ?1");
        // The order must follow ?1 to ?6; ?2 and ?3 appear twice in the SQL but are bound once.
        statement.bind_all(input.email_id, input.is_read, input.is_starred, folder, input.is_important,
                           input.is_pinned);
        statement.run();
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to update the incoming message: ") + e.what());
    }
    // The WHERE clause names just the id, so zero changed rows means there is no such message. An
    // update that sets equal values still counts as a change in SQLite.
    if (db.changes() == 0) throw UserError("The incoming message no longer exists.");
}

// Saves the address and moves the sender's stored messages in one transaction, so the block and
// the move take effect together at the commit. Returns the number of messages the move updated.
std::int64_t block_inbox_sender(const std::filesystem::path& database, const std::string& sender_email) {
    auto address = blockable_address(sender_email);
    if (!address) throw UserError("The sender does not have a valid email address.");
    auto db = storage::open_database(database);
    std::optional<storage::Transaction> transaction;
    try {
        // Deferred means SQLite takes its write lock at the first write, here the INSERT, so a
        // busy database may show up there and not at the start.
        transaction.emplace(db, storage::Transaction::Mode::deferred);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to block this sender: ") + e.what());
    }
    try {
        // Blocking an address a second time refreshes its timestamp instead of failing on the
        // duplicate.
        db.prepare("INSERT INTO blocked_inbox_senders (email) VALUES (?1) "
                   "ON CONFLICT(email) DO UPDATE SET updated_at = CURRENT_TIMESTAMP")
            .bind_all(*address)
            .run();
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to save the blocked sender: ") + e.what());
    }
    std::int64_t moved = 0;
    try {
        // The column is lowered because the bound address already is. Sent, drafts and trash keep
        // their messages; the others go to spam and lose their pin.
        db.prepare("UPDATE incoming_emails SET local_folder = 'spam', is_pinned = 0, updated_at = CURRENT_TIMESTAMP "
                   "WHERE lower(sender_email) = ?1 AND local_folder NOT IN ('sent', 'drafts', 'trash')")
            .bind_all(*address)
            .run();
        // Read straight after the UPDATE, since SQLite's count is that of the latest data change.
        // Messages already in spam are included.
        moved = db.changes();
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to move blocked messages to Spam: ") + e.what());
    }
    try {
        transaction->commit();
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to finish blocking this sender: ") + e.what());
    }
    return moved;
}

// Returns the attachment inside the command's answer, with its bytes as base64 text because they
// may be binary.
records::AttachmentContent get_incoming_attachment_content(const std::filesystem::path& database,
                                                           std::int64_t attachment_id) {
    auto stored = read_incoming_attachment(database, attachment_id);
    records::AttachmentContent content;
    content.id = attachment_id;
    content.filename = attachment_display_name(stored.filename);
    content.content_type = stored.content_type;
    // This is the size of the raw bytes; the base64 text is about a third longer.
    content.size_bytes = static_cast<std::int64_t>(stored.data.size());
    content.base64_data = base64(stored.data);
    return content;
}

std::string save_incoming_attachment(const std::filesystem::path& database, std::int64_t attachment_id,
                                     const std::string& output_path) {
    std::string path(text::trim_white_space(output_path));
    // Checked before the attachment is read, so a missing path costs no database work.
    if (path.empty()) throw UserError("Choose where to save the attachment.");
    auto stored = read_incoming_attachment(database, attachment_id);
    auto name = std::filesystem::path(path).filename();
    // A path ending in a separator has an empty filename, and "." and ".." are directories; none
    // of them names a file to write.
    if (name.empty() || name == "." || name == "..") throw UserError("Choose a valid attachment filename.");
    // Written beside the chosen file and renamed over it once whole, so a failure keeps a file that was there.
    core::export_step("Unable to save the attachment: ", [&] { core::write_whole_file(path, stored.data); });
    // The trimmed path is returned, so the caller gets the place actually written, which can
    // differ from what was passed in.
    return path;
}

// Each handler only takes the database path from the state and forwards its arguments; the checks
// live in the functions above, so direct callers get them too.
void register_commands(commands::CommandTable& table) {
    table.add("list_incoming_emails", [](const core::AppState& state, std::optional<std::int64_t> account_id,
                                         const std::string& search, bool unread_only, const std::string& folder) {
        return list_incoming_emails(state.database_path, account_id, search, unread_only, folder);
    });
    table.add("list_inbox_folder_counts", [](const core::AppState& state, std::optional<std::int64_t> account_id) {
        return count_inbox_folders(state.database_path, account_id);
    });
    table.add("update_incoming_email", [](const core::AppState& state, const records::UpdateIncomingEmailInput& input) {
        update_incoming_email(state.database_path, input);
    });
    table.add("block_inbox_sender", [](const core::AppState& state, const std::string& sender_email) {
        return block_inbox_sender(state.database_path, sender_email);
    });
    table.add("get_incoming_attachment_content", [](const core::AppState& state, std::int64_t attachment_id) {
        return get_incoming_attachment_content(state.database_path, attachment_id);
    });
    table.add("save_incoming_attachment",
              [](const core::AppState& state, std::int64_t attachment_id, const std::string& output_path) {
                  return save_incoming_attachment(state.database_path, attachment_id, output_path);
              });
    // The account commands receive the connection test as a function, so their registration does
    // not itself name test_imap_connection.
    register_imap_account_commands(table, [](const ImapSettings& settings, const std::string& password) {
        test_imap_connection(settings, password);
    });
}

} // namespace quill::inbox
