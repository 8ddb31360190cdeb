// The walk of an agent folder that picks the files an imported agent takes as knowledge and attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quill::autoreply {

inline constexpr int kMaxAgentFolderDepth = 8;
inline constexpr std::size_t kMaxAgentFolderFiles = 250;
inline constexpr std::size_t kMaxKnowledgeCandidateBytes = 512u * 1024;
// Entries listed in all, so that a folder of millions of files (or a link loop) ends the walk early.
inline constexpr std::size_t kMaxAgentFolderEntries = 10000;

struct AgentFolderFile {
    std::filesystem::path path;
    std::string kind; // "knowledge" or "attachment"
};

struct AgentFolderWalk {
    // The selected folder as resolved; a link is followed only to a target inside it.
    std::filesystem::path root;
    std::vector<AgentFolderFile> files;
    std::size_t entries_seen = 0;
    // Folders already walked (device and inode), so that a link back up is walked once.
    std::set<std::pair<std::uintmax_t, std::uintmax_t>> walked;
};

// A walk of the selected folder `folder`; an unresolvable folder gives a walk that finds nothing.
AgentFolderWalk start_agent_folder_walk(const std::filesystem::path& folder);

// Appends the candidates of `folder` (at `depth` below the selected folder) and of its subfolders, depth first, in
// listing order. Unreadable folders and entries and screened files are passed over without a trace.
void collect_agent_folder_files(const std::filesystem::path& folder, int depth, AgentFolderWalk& walk);

// True when `path` (resolved) is the selected folder or lies inside it.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path);

} // namespace quill::autoreply
