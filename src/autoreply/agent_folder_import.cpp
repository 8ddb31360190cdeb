#include "autoreply/agent_folder_import.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "autoreply/agent_folder_walk.h"
#include "autoreply/agents.h"
#include "autoreply/resource_files.h"
#include "autoreply/resources.h"
#include "commands/errors.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::autoreply {

namespace {

namespace fs = std::filesystem;
using commands::UserError;

constexpr std::size_t kMaxPromptCharacters = 100000;
// A UTF-8 character takes at most four bytes, so one byte more than this always means too many characters.
constexpr std::size_t kMaxPromptBytes = 4 * kMaxPromptCharacters;

// The folder's own name: "/a/support-bot/" gives "support-bot"; "/" and a name that is not UTF-8 give none.
std::string agent_name_of(std::string_view folder_path) {
    std::string path(folder_path);
    while (path.size() > 1 && (path.ends_with('/') || path.ends_with("/.")))
        path.resize(path.size() - (path.ends_with('/') ? 1 : 2));
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return "Imported agent";
    return name;
}

// agent.md directly in the folder, as a regular file or a link to one inside the folder.
fs::path agent_file_of(const fs::path& folder) {
    const fs::path file = folder / "agent.md";
    std::error_code file_error;
    std::error_code folder_error;
    const fs::path resolved = fs::canonical(file, file_error);
    const fs::path root = fs::canonical(folder, folder_error);
    if (file_error || folder_error || !fs::is_regular_file(resolved, file_error) || !lies_inside(root, resolved))
        throw UserError("The selected folder must contain agent.md at its top level.");
    return file;
}

// A prefix cut by the read limit may end inside a character; only the whole characters before it are judged.
bool is_valid_utf8_prefix(std::string_view bytes) {
    for (std::size_t cut = 0; cut < 4 && cut <= bytes.size(); ++cut)
        if (text::is_valid_utf8(bytes.substr(0, bytes.size() - cut))) return true;
    return false;
}

std::string read_prompt(const fs::path& file) {
    ChosenFile read;
    try {
        read = read_file_prefix(file, kMaxPromptBytes);
    } catch (const std::system_error& e) {
        throw UserError("Unable to read agent.md: " + e.code().message());
    }
    if (!read.regular) throw UserError("Unable to read agent.md: the file is no longer there.");
    const bool cut = read.bytes.size() > kMaxPromptBytes;
    if (cut ? !is_valid_utf8_prefix(read.bytes) : !text::is_valid_utf8(read.bytes))
        throw UserError("Unable to read agent.md: the file is not valid UTF-8 text.");
    const std::string_view prompt = text::trim_white_space(read.bytes);
    if (!cut && prompt.empty()) throw UserError("agent.md is empty.");
    if (cut || text::count_characters(read.bytes) > kMaxPromptCharacters)
        throw UserError("agent.md must be 100,000 characters or fewer.");
    return std::string(prompt);
}

std::int64_t insert_agent(const fs::path& database, const std::string& name, const std::string& prompt,
                          std::string_view source_folder) {
    auto db = storage::open_database(database);
    return storage::or_fail("Unable to import the auto-reply agent: ", [&] {
        db.prepare("INSERT INTO auto_reply_agents (name, description, prompt, source_folder) "
                   "VALUES (?1, 'Imported from an agent folder', ?2, ?3)")
            .bind_all(name, prompt, source_folder)
            .run();
        return db.last_insert_rowid();
    });
}

// Removes what a failed import recorded: its resources, the agent row and the then empty managed folder.
void undo_import(const fs::path& database, std::int64_t agent_id, const std::vector<std::int64_t>& resource_ids) {
    for (const std::int64_t id : resource_ids) {
        try {
            delete_auto_reply_resource(database, id);
        } catch (...) {
            // The undo goes on; the failure that started it is what the user sees.
        }
    }
    try {
        auto db = storage::open_database(database);
        db.prepare("DELETE FROM auto_reply_agents WHERE id = ?1").bind(1, agent_id).run();
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove(owner_folder_path(database, "agent", agent_id), ignored);
}

} // namespace

records::AutoReplyAgent import_auto_reply_agent_folder(const fs::path& database, std::string_view folder_path) {
    const std::string_view trimmed = text::trim_white_space(folder_path);
    const fs::path folder(trimmed);
    std::error_code error;
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos || !fs::is_directory(folder, error))
        throw UserError("Select a folder that contains agent.md.");
    const std::string prompt = read_prompt(agent_file_of(folder));
    const std::int64_t agent_id = insert_agent(database, agent_name_of(trimmed), prompt, trimmed);

    AgentFolderWalk walk = start_agent_folder_walk(folder);
    collect_agent_folder_files(folder, 0, walk);
    std::vector<std::int64_t> imported;
    for (const AgentFolderFile& file : walk.files) {
        try {
            imported.push_back(
                import_auto_reply_resource_file(database, "agent", agent_id, file.path.string(), file.kind).id);
        } catch (...) {
            undo_import(database, agent_id, imported);
            throw;
        }
    }
    return read_auto_reply_agent(database, agent_id);
}

} // namespace quill::autoreply
