/*
 * Walks the selected folder depth first and lists the files to import, each marked as knowledge or
 * attachment. The caller starts a walk, which resolves the root, and then collects from that
 * folder at depth 0. One AgentFolderWalk is passed by reference through the whole recursion, so
 * the limits on files and entries and the record of walked folders hold for the tree and not per
 * folder. Errors on single entries skip the entry instead of ending the import.
 */
#include "autoreply/agent_folder_walk.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

#include "autoreply/agent_folder_screening.h"
#include "autoreply/resource_files.h"
#include "core/text.h"

namespace quill::autoreply {

namespace {

namespace fs = std::filesystem;

enum class EntryType { folder, file, other };

// The entry's type with a link followed only to a target inside the selected folder.
EntryType entry_type(const fs::directory_entry& entry, const AgentFolderWalk& walk) {
    std::error_code error;
    // symlink_status describes the link itself, where status would already have followed it and
    // hidden that there was a link to check.
    fs::file_status status = entry.symlink_status(error);
    if (error) return EntryType::other;
    if (fs::is_symlink(status)) {
        // canonical resolves a whole chain of links, so the final target is what must lie inside
        // the root. A broken link or a loop of links gives an error and counts as other.
        const fs::path target = fs::canonical(entry.path(), error);
        if (error || !lies_inside(walk.root, target)) return EntryType::other;
        status = fs::status(target, error);
        if (error) return EntryType::other;
    }
    if (fs::is_directory(status)) return EntryType::folder;
    return fs::is_regular_file(status) ? EntryType::file : EntryType::other;
}

// Marks the folder as walked; false when it was walked before or cannot be examined.
bool first_visit(const fs::path& folder, AgentFolderWalk& walk) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    // stat follows links, so a folder and a link to it give the same device and inode pair; the
    // second emplace inserts nothing and answers false.
    return walk.walked.emplace(info.st_dev, info.st_ino).second;
}

std::string lower_name(const fs::path& path) {
    const std::string name = path.filename().string();
    return text::is_valid_utf8(name) ? text::fold_ascii_lower(name) : std::string();
}

std::string lower_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "notes.tar.md" gives "md", while "makefile" and ".gitignore" give no extension, as a leading
    // dot starts a hidden name.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

// Some component of the path as walked (the selected folder's own path and those above it included) is
// "attachments".
bool in_attachments_folder(const fs::path& path) {
    return std::any_of(path.begin(), path.end(),
                       [](const fs::path& part) { return text::fold_ascii_lower(part.string()) == "attachments"; });
}

// A knowledge file small enough, readable as UTF-8 and free of credentials; read through one descriptor and only
// up to the limit.
bool is_usable_knowledge(const fs::path& path) {
    ChosenFile file;
    try {
        file = read_file_prefix(path, kMaxKnowledgeCandidateBytes);
    } catch (const std::system_error&) {
        return false;
    }
    if (!file.regular || file.bytes.size() > kMaxKnowledgeCandidateBytes) return false;
    if (!text::is_valid_utf8(file.bytes)) return false;
    return !has_credential_text(text::fold_ascii_lower(file.bytes));
}

void consider_file(const fs::path& path, AgentFolderWalk& walk) {
    const std::string name = lower_name(path);
    if (is_screened_file_name(name)) return;
    // A knowledge extension settles the matter: "attachments/guide.md" becomes knowledge or, when
    // unusable, nothing at all, but never an attachment.
    if (is_knowledge_extension(lower_extension(name))) {
        if (!is_skipped_knowledge_name(name) && is_usable_knowledge(path)) walk.files.push_back({path, "knowledge"});
        return;
    }
    if (in_attachments_folder(path)) walk.files.push_back({path, "attachment"});
}

} // namespace

bool lies_inside(const fs::path& root, const fs::path& path) {
    // Paths are compared by whole components, so "/a/bot2/x" is not inside "/a/bot", as a
    // comparison of characters would claim. Both must be resolved first, because ".." would count
    // as an ordinary component.
    const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

AgentFolderWalk start_agent_folder_walk(const fs::path& folder) {
    AgentFolderWalk walk;
    std::error_code error;
    walk.root = fs::canonical(folder, error);
    // With the entry count already at its limit, collecting returns at the first entry. This
    // matters because the root is empty here, and lies_inside accepts any path for an empty root.
    if (error) walk.entries_seen = kMaxAgentFolderEntries;
    return walk;
}

void collect_agent_folder_files(const fs::path& folder, int depth, AgentFolderWalk& walk) {
    // The selected folder is depth 0, so folders at depth 8 are still listed and those at depth 9
    // are not.
    if (depth > kMaxAgentFolderDepth || walk.files.size() >= kMaxAgentFolderFiles) return;
    if (!first_visit(folder, walk)) return;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        // Checked again for each entry because a subfolder walked just before may have used up the
        // shared limits.
        if (error || walk.files.size() >= kMaxAgentFolderFiles || walk.entries_seen >= kMaxAgentFolderEntries) return;
        ++walk.entries_seen;
        const fs::directory_entry& entry = *it;
        switch (entry_type(entry, walk)) {
        case EntryType::folder:
            // The selected folder never passes this test, so a folder that is itself named "build"
            // can be imported.
            if (!is_skipped_agent_folder(lower_name(entry.path())))
                collect_agent_folder_files(entry.path(), depth + 1, walk);
            break;
        case EntryType::file:
            consider_file(entry.path(), walk);
            break;
        case EntryType::other:
            break;
        }
    }
}

} // namespace quill::autoreply
