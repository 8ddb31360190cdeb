/*
 * Keeps the files that belong to an agent or a rule, each as a row in auto_reply_resources and a
 * copy in the owner's folder. Import checks the chosen file, writes the copy and then inserts the
 * row; deletion commits the row's removal and then removes the copy. In both orders a failure in
 * between leaves a spare file rather than a row without its copy. Loading reads the enabled
 * attachments back and encodes them for mail. The owner's type and id select the rows and also
 * name the folder.
 */
#include "autoreply/resources.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "autoreply/resource_files.h"
#include "commands/arg_reader.h"
#include "commands/json_writer.h"
#include "core/private_folder.h"
#include "core/text.h"
#include "mail/base64.h"
#include "records/stored_json.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::autoreply {

namespace {

using commands::UserError;
using storage::or_fail;

constexpr std::string_view kInvalidFile = "Select a valid auto-reply resource file.";
constexpr std::string_view kInvalidName = "The selected file has an invalid name.";

// The type becomes part of the folder name, so import accepts just these two words, which hold no
// path separator.
bool is_owner_type(std::string_view type) {
    return type == "agent" || type == "rule";
}

bool is_kind(std::string_view kind) {
    return kind == "knowledge" || kind == "attachment";
}

// Works on bytes. The cast matters where char is signed: the bytes of a UTF-8 letter beyond ASCII
// would be negative and count as below 0x20.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The chosen file's own name, trimmed; a name that is not UTF-8, holds a control character or is blank is refused.
std::string display_name_of(std::string_view file_path) {
    // Only the last part of the path is judged and kept: "/home/docs/ Terms.pdf" gives
    // "Terms.pdf".
    const std::string last = std::filesystem::path(file_path).filename().string();
    if (!text::is_valid_utf8(last) || has_control_character(last)) throw UserError(std::string(kInvalidName));
    const std::string_view name = text::trim_white_space(last);
    if (name.empty()) throw UserError(std::string(kInvalidName));
    return std::string(name);
}

// A private folder made when missing; a link or another user's folder is refused.
void make_folder(const std::filesystem::path& folder, std::string_view action) {
    try {
        core::ensure_private_folder(folder);
    } catch (const std::exception& e) {
        throw UserError(std::string(action) + e.what());
    }
}

std::filesystem::path owner_folder(const std::filesystem::path& database, std::string_view owner_type,
                                   std::int64_t owner_id) {
    // Called for its effect: the storage folder has to exist before the owner's folder is made
    // inside it. It also refuses a database path without a folder.
    auto_reply_storage_dir(database);
    const std::filesystem::path folder = owner_folder_path(database, owner_type, owner_id);
    make_folder(folder, "Unable to prepare managed agent storage: ");
    return folder;
}

// Stores the full path of the copy. Later reads compare its parent with the folder derived from
// the database path, so a stored path stops matching once the database is opened from another
// folder. The enabled column is not named here and takes the table's default.
std::int64_t insert_resource(const std::filesystem::path& database, const records::AutoReplyResource& r,
                             const std::filesystem::path& copy) {
    auto db = storage::open_database(database);
    return or_fail("Unable to save the auto-reply resource: ", [&] {
        db.prepare("INSERT INTO auto_reply_resources (owner_type, owner_id, kind, display_name, stored_path, "
                   "size_bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind_all(r.owner_type, r.owner_id, r.kind, r.display_name, copy.string(), r.size_bytes)
            .run();
        // The id belongs to this connection, so it is read before the connection closes or inserts
        // anything else.
        return db.last_insert_rowid();
    });
}

records::AutoReplyResource read_resource(const storage::Row& row) {
    return records::AutoReplyResource::record_spec().read_row(row);
}

// What loading needs of a row. The stored path is the reason for a type of its own, since the
// listing does not select it.
struct StoredAttachment {
    std::int64_t id = 0;
    std::string display_name;
    std::string stored_path;
};

// The rows come in no fixed order, as the query asks for none. Knowledge files and switched-off
// attachments are left out here, so a selection naming one fails the count in
// load_reply_attachments.
std::vector<StoredAttachment> enabled_attachments(const std::filesystem::path& database, std::string_view owner_type,
                                                  std::int64_t owner_id) {
    auto db = storage::open_database(database);
    try {
        auto s = db.prepare("SELECT id, display_name, stored_path FROM auto_reply_resources "
                            "WHERE owner_type = ?1 AND owner_id = ?2 AND kind = 'attachment' AND enabled = 1");
        s.bind_all(owner_type, owner_id);
        // Made once before the first step; it reads whichever row the statement stands on.
        const storage::Row row(s);
        std::vector<StoredAttachment> out;
        while (s.step())
            out.push_back({row.get<std::int64_t>("id"), row.get<std::string>("display_name"),
                           row.get<std::string>("stored_path")});
        return out;
    } catch (const storage::SqliteError& e) {
        throw UserError(e.what());
    }
}

// The rule's attachment ids without `resource_id`, written back even when it was not there.
void drop_from_rule_selection(storage::Connection& db, std::int64_t rule_id, std::int64_t resource_id) {
    const std::string stored = or_fail("Unable to inspect the rule attachment selection: ", [&] {
        auto s = db.prepare("SELECT attachment_resource_ids_json FROM auto_reply_rules WHERE id = ?1");
        s.bind(1, rule_id);
        // A rule that no longer exists counts as having no selection, and the update below then
        // matches no row.
        return s.step() ? s.column<std::string>(0) : std::string("[]");
    });
    std::vector<std::int64_t> ids = records::resource_ids_from_stored(stored);
    // Removes every occurrence: 3 taken from [3, 5, 3] leaves [5].
    std::erase(ids, resource_id);
    std::string text;
    try {
        text = commands::to_json_text(ids);
    } catch (const std::exception& e) {
        text = records::empty_json_array_text(e);
    }
    or_fail("Unable to update the rule attachment selection: ", [&] {
        db.prepare("UPDATE auto_reply_rules SET attachment_resource_ids_json = ?1, updated_at = CURRENT_TIMESTAMP "
                   "WHERE id = ?2")
            .bind_all(text, rule_id)
            .run();
    });
}

} // namespace

std::filesystem::path auto_reply_storage_dir(const std::filesystem::path& database) {
    // A bare file name such as "mail.db" has no folder to put the storage beside.
    if (!database.has_parent_path()) throw UserError("Unable to locate Quillstone managed storage.");
    const std::filesystem::path folder = auto_reply_storage_path(database);
    make_folder(folder, "Unable to create auto-reply storage: ");
    return folder;
}

records::AutoReplyResource import_auto_reply_resource_file(const std::filesystem::path& database,
                                                           std::string_view owner_type, std::int64_t owner_id,
                                                           std::string_view file_path, std::string_view kind,
                                                           const core::Clock& clock) {
    // Checked before the disk is touched.
    if (!is_owner_type(owner_type) || !is_kind(kind) || file_path.empty() ||
        file_path.find('\0') != std::string_view::npos)
        throw UserError(std::string(kInvalidFile));
    // The limit depends on the kind, so the kind must have been checked by now.
    const std::size_t limit = kind == "knowledge" ? kMaxKnowledgeBytes : kMaxResourceAttachmentBytes;
    // The file is read once. Size test, text test and copy all use these bytes, so a change to the
    // source in the meantime cannot slip past the checks.
    const ChosenFile chosen = read_chosen_file(std::filesystem::path(file_path), limit);
    if (!chosen.regular) throw UserError(std::string(kInvalidFile));
    // At most limit + 1 bytes were read, so one byte too many is enough to tell; a file of exactly
    // the limit passes.
    if (chosen.bytes.size() > limit) throw UserError("The selected " + std::string(kind) + " file is too large.");
    records::AutoReplyResource r;
    r.display_name = display_name_of(file_path);
    // Knowledge goes into the AI prompt as text; a binary file there would fail every reply of its agent.
    if (kind == "knowledge" && !text::is_valid_utf8(chosen.bytes))
        throw UserError("The selected knowledge file must be a UTF-8 text file.");

    // All checks on the file are done by now, so a refused file creates no folder.
    const std::filesystem::path folder = owner_folder(database, owner_type, owner_id);
    // The time starts the copy's name. Two imports of the same name in one microsecond are told
    // apart by the counter in write_new_copy.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch()).count();
    std::filesystem::path copy;
    try {
        copy = write_new_copy(folder, micros, r.display_name, chosen.bytes);
    } catch (const std::system_error& e) {
        throw UserError("Unable to copy " + r.display_name + " into Quillstone storage: " + e.code().message());
    }
    r.owner_type = std::string(owner_type);
    r.owner_id = owner_id;
    r.kind = std::string(kind);
    // The number of bytes read and written, not a size reported by the file system.
    r.size_bytes = static_cast<std::int64_t>(chosen.bytes.size());
    // Set by hand for the returned record, since the insert does not read the row back.
    r.enabled = true;
    try {
        r.id = insert_resource(database, r, copy);
    } catch (...) {
        // Without its row nothing would ever find the copy again. The removal cannot throw, so the
        // caller still gets the insert's own error.
        remove_managed_copy(folder, copy.string());
        throw;
    }
    return r;
}

// Attachments come before knowledge files, as the kinds sort by their text, and then by name. The
// records carry no stored path.
std::vector<records::AutoReplyResource> list_auto_reply_resources(const std::filesystem::path& database,
                                                                  std::string_view owner_type, std::int64_t owner_id) {
    auto db = storage::open_database(database);
    return storage::read_rows(db,
                              "SELECT id, owner_type, owner_id, kind, display_name, size_bytes, enabled "
                              "FROM auto_reply_resources WHERE owner_type = ?1 AND owner_id = ?2 "
                              "ORDER BY kind, display_name",
                              {"Unable to prepare auto-reply resources: ", "Unable to read auto-reply resources: ",
                               "Unable to read an auto-reply resource: "},
                              read_resource, owner_type, owner_id);
}

std::vector<records::CampaignAttachmentInput> load_reply_attachments(const std::filesystem::path& database,
                                                                     std::string_view owner_type, std::int64_t owner_id,
                                                                     const std::vector<std::string>& selected_names,
                                                                     const std::vector<std::int64_t>& selected_ids) {
    // No selection means no attachments. The return is needed because an empty set below means "do
    // not filter", and two empty sets would load everything the owner has enabled.
    if (selected_names.empty() && selected_ids.empty()) return {};
    std::set<std::string> names;
    for (const auto& name : selected_names)
        names.insert(text::to_unicode_lower(name));
    // A set, so that repeated ids count once: 4, 4, 7 expects two attachments. Names are reduced
    // in the same way after lower-casing.
    const std::set<std::int64_t> ids(selected_ids.begin(), selected_ids.end());
    // Only the path is worked out; loading creates no folder.
    const std::filesystem::path folder = owner_folder_path(database, owner_type, owner_id);

    std::vector<records::CampaignAttachmentInput> loaded;
    for (const StoredAttachment& row : enabled_attachments(database, owner_type, owner_id)) {
        if (!names.empty() && !names.contains(text::to_unicode_lower(row.display_name))) continue;
        // With both selections given, a row has to meet both, and both counts below must then
        // match as well.
        if (!ids.empty() && !ids.contains(row.id)) continue;
        const auto bytes = read_managed_copy(folder, row.stored_path);
        // One missing copy stops the whole load, so no reply goes on with fewer files than were
        // selected.
        if (!bytes) throw UserError("Attachment not found in Quillstone storage: " + row.display_name);
        loaded.push_back(
            {row.display_name, std::string(attachment_content_type(row.stored_path)), mail::encode_base64(*bytes)});
    }
    // Unmatched selections show up only as a difference in number: two names with one enabled
    // match give 1 against 2. The same test follows for the ids.
    if (!names.empty() && loaded.size() != names.size())
        throw UserError("One or more AI-selected attachments are missing or unavailable.");
    if (!ids.empty() && loaded.size() != ids.size())
        throw UserError("One or more rule attachments are missing or unavailable.");
    return loaded;
}

// Reads what it needs of the row first, because the path and owner are gone once the row is
// deleted.
void delete_auto_reply_resource(const std::filesystem::path& database, std::int64_t resource_id) {
    auto db = storage::open_database(database);
    struct Stored {
        std::string path;
        std::string owner_type;
        std::int64_t owner_id = 0;
    };
    const std::optional<Stored> stored = or_fail("Unable to read the auto-reply resource: ", [&] {
        auto s = db.prepare("SELECT stored_path, owner_type, owner_id FROM auto_reply_resources WHERE id = ?1");
        s.bind(1, resource_id);
        const storage::Row row(s);
        if (!s.step()) return std::optional<Stored>();
        return std::optional<Stored>(Stored{row.get<std::string>("stored_path"), row.get<std::string>("owner_type"),
                                            row.get<std::int64_t>("owner_id")});
    });
    // An unknown id is no error, so deleting twice does no harm.
    if (!stored) return;
    {
        // Held by pointer so that the lambda can hand it out of or_fail and it lives until the end
        // of this block.
        auto tx = or_fail("Unable to prepare auto-reply resource deletion: ",
                          [&] { return std::make_unique<storage::Transaction>(db); });
        // Done in the same transaction as the delete. If a rule kept the id of a deleted row,
        // loading its selection would find one attachment too few and throw.
        if (stored->owner_type == "rule") drop_from_rule_selection(db, stored->owner_id, resource_id);
        storage::delete_by_id(db, "DELETE FROM auto_reply_resources WHERE id = ?1", resource_id,
                              "Unable to delete the auto-reply resource: ");
        or_fail("Unable to finish auto-reply resource deletion: ", [&] { tx->commit(); });
    }
    // Comes after the commit: had the deletion failed, the row would still need its file. The
    // folder is rebuilt from the owner, so a stored path pointing elsewhere is left alone.
    remove_managed_copy(owner_folder_path(database, stored->owner_type, stored->owner_id), stored->path);
}

void delete_owner_resources(const std::filesystem::path& database, std::string_view owner_type, std::int64_t owner_id) {
    // The list is complete before the first deletion. Each deletion has its own connection and
    // transaction, so an error midway leaves the earlier ones deleted and the rest in place.
    for (const auto& resource : list_auto_reply_resources(database, owner_type, owner_id))
        delete_auto_reply_resource(database, resource.id);
}

std::string_view attachment_content_type(const std::filesystem::path& stored_path) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".txt", "text/plain"},
        {".csv", "text/csv"},
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    // Only the last extension counts, in any ASCII letter case: "Scan.PDF" matches ".pdf", while
    // "a.tar.gz" is looked up as ".gz". Import keeps short extensions when it shortens a name, so
    // the stored path serves for this.
    const std::string extension = text::fold_ascii_lower(stored_path.extension().string());
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    // The general type for an extension not listed, or for none.
    return "application/octet-stream";
}

} // namespace quill::autoreply
