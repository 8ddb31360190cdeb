/*
 * Builds what an agent knows for one message from its enabled resources. The message is cut into
 * terms, every knowledge file is read and scored by them, and only the best few stay in memory
 * until their texts are joined, best first. Attachments are checked for presence and listed by
 * name, without scoring. The resource list is read in display-name order, and that order later
 * breaks ties, so the same files and message give the same text.
 */
#include "autoreply/agent_knowledge.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "autoreply/match_text.h"
#include "autoreply/resource_files.h"
#include "autoreply/term_scan.h"
#include "commands/errors.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::autoreply {
namespace {

// Counted in bytes and not in characters, so a three-letter word with one two-byte UTF-8 letter is
// long enough.
constexpr std::size_t kShortestTerm = 4;

struct StoredResource {
    std::string kind;
    std::string display_name;
    std::string stored_path;
};

// The rows are copied out and the connection ends with this function, so none is held while the
// files are read.
std::vector<StoredResource> enabled_resources(const std::filesystem::path& database, std::int64_t agent_id) {
    auto db = storage::open_database(database);
    try {
        auto s = db.prepare("SELECT kind, display_name, stored_path FROM auto_reply_resources "
                            "WHERE owner_type = 'agent' AND owner_id = ?1 AND enabled = 1 ORDER BY display_name");
        s.bind(1, agent_id);
        const storage::Row row(s);
        std::vector<StoredResource> out;
        while (s.step())
            out.push_back({row.get<std::string>("kind"), row.get<std::string>("display_name"),
                           row.get<std::string>("stored_path")});
        return out;
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

struct ScoredFile {
    std::size_t score = 0;
    std::size_t order = 0; // place in display-name order
    // Points into the resource list of load_agent_knowledge, which must outlive this and must not
    // grow or be reordered meanwhile.
    const StoredResource* resource = nullptr;
    std::string content;
};

// Higher score first; equal scores in display-name order.
bool ranks_before(const ScoredFile& a, const ScoredFile& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.order < b.order;
}

// Keeps the best files seen so far, at most as many as a prompt takes, so that only their contents stay in memory.
void keep_if_among_best(std::vector<ScoredFile>& best, ScoredFile file) {
    // `best` is kept sorted, so a full list drops its last entry. With kept scores 9, 8, 7, 6, 5,
    // 4, 3, 2, a later file scoring 5 goes in after the old 5 and the 2 falls out. A file scoring
    // 0 still takes a free place, so a message without matching terms gets the first files by
    // name.
    const auto at = std::upper_bound(best.begin(), best.end(), file, ranks_before);
    if (at == best.end() && best.size() == kKnowledgeFilesPerPrompt) return;
    best.insert(at, std::move(file));
    if (best.size() > kKnowledgeFilesPerPrompt) best.pop_back();
}

// The terms found in the normalised display name and content, as in normalize_match_text(name + " " + content)
// but without copying a long file; only a name ending in "set" before content starting with "up" joins across.
std::size_t knowledge_score(const TermScanner& scanner, const std::string& name, const std::string& content) {
    const std::string normalized_name = normalize_match_text(name);
    const std::string normalized_content = normalize_match_text(content);
    // A name "Set" before content "up the printer" needs the joined text, since normalising the
    // two apart would miss the word across the edge. The space in " set" keeps names like "reset"
    // out.
    const bool joins = (normalized_name == "set" || normalized_name.ends_with(" set")) &&
                       (normalized_content == "up" || normalized_content.starts_with("up "));
    if (joins) return scanner.count_in(normalize_match_text(name + " " + content));
    return scanner.count_in({normalized_name, " ", normalized_content});
}

std::string knowledge_text_of(const std::vector<ScoredFile>& best) {
    std::string text;
    for (const ScoredFile& file : best) {
        // Only contents count against the budget; a file that does not fit ends the knowledge.
        if (text.size() + file.content.size() > kKnowledgeBudgetBytes) break;
        text += "\n\n### ";
        text += file.resource->display_name;
        text += '\n';
        text += file.content;
    }
    return text;
}

} // namespace

std::vector<std::string> knowledge_terms(std::string_view message_text) {
    const std::string normalized = normalize_match_text(message_text);
    std::set<std::string> terms;
    std::string_view rest = normalized;
    while (!rest.empty()) {
        // find gives npos for the last piece, and min turns that into the rest's length. "the
        // printer is broken" drops "the" and "is" and keeps "printer" and "broken".
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (end >= kShortestTerm) terms.emplace(rest.substr(0, end));
        // Steps over the piece and its space; min prevents going past the end after the last
        // piece, which leaves `rest` empty and ends the loop.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    // The set has removed repeats, so a word said twice in the message does not weigh double.
    return {terms.begin(), terms.end()};
}

AgentKnowledge load_agent_knowledge(const std::filesystem::path& database, const records::AutoReplyAgent& agent,
                                    std::string_view message_text) {
    const std::vector<StoredResource> resources = enabled_resources(database, agent.id);
    const std::filesystem::path folder = owner_folder_path(database, "agent", agent.id);
    const TermScanner scanner(knowledge_terms(message_text));
    AgentKnowledge knowledge;
    std::vector<ScoredFile> best;
    // Every file is read, even one that cannot rank, so a missing file is reported whatever the
    // message says.
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const StoredResource& r = resources[i];
        if (r.kind == "attachment") {
            if (!managed_copy_exists(folder, r.stored_path))
                throw commands::UserError("Attachment not found in Quillstone storage: " + r.display_name);
            knowledge.attachment_names.push_back(r.display_name);
        } else if (r.kind == "knowledge") {
            std::optional<std::string> content = read_managed_copy(folder, r.stored_path);
            if (!content || !text::is_valid_utf8(*content))
                throw commands::UserError("Knowledge file not found in Quillstone storage: " + r.display_name);
            const std::size_t score = knowledge_score(scanner, r.display_name, *content);
            // The score must be taken before this line, as the content is moved away here. `i` is
            // the place in display-name order.
            keep_if_among_best(best, {score, i, &r, std::move(*content)});
        }
    }
    knowledge.knowledge_text = knowledge_text_of(best);
    return knowledge;
}

} // namespace quill::autoreply
