/*
 * Reads, lists, saves and deletes agents, with read_auto_reply_agent as the one place that builds
 * a full agent. Listing and saving work out ids and then go through it, so their results have the
 * same shape, resources included. Functions take the database path and open their own connection,
 * kept in an inner scope where another function that opens the database follows. Input is trimmed
 * and checked before anything is written.
 */
#include "autoreply/agents.h"

#include "autoreply/resources.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "core/language.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::autoreply {

namespace {

using commands::UserError;
using storage::or_fail;

constexpr std::string_view kNoAgent = "The auto-reply agent no longer exists.";

// Returns a copy, because trim_white_space gives a view into the text it was handed.
std::string trimmed(const std::string& text) {
    return std::string(text::trim_white_space(text));
}

// The record's own spec does the reading, so a field added to it needs its column in the SELECT of
// read_auto_reply_agent too.
records::AutoReplyAgent read_agent_row(const storage::Row& row) {
    return records::AutoReplyAgent::record_spec().read_row(row);
}

} // namespace

records::AutoReplyAgent read_auto_reply_agent(const std::filesystem::path& database, std::int64_t agent_id) {
    records::AutoReplyAgent agent;
    {
        auto db = storage::open_database(database);
        try {
            agent = storage::read_one_by_id(db,
                                            "SELECT id, name, description, prompt, allowed_topics, blocked_topics, "
                                            "default_language, context_messages, enabled, source_folder, created_at, "
                                            "updated_at FROM auto_reply_agents WHERE id = ?1",
                                            agent_id, read_agent_row);
        } catch (const storage::SqliteError& e) {
            // A missing row arrives as an SqliteError with a fixed text; it is told apart here so
            // that a deleted agent gets a plain message instead of a storage failure.
            if (e.what() == storage::kNoRow) throw UserError(std::string(kNoAgent));
            throw storage::storage_failure("Unable to read the auto-reply agent: ", e.what());
        }
    }
    // Resources live in their own table and are found by owner type and id, so they are added
    // after the row is read and the connection above has closed.
    agent.resources = list_auto_reply_resources(database, "agent", agent_id);
    return agent;
}

std::vector<records::AutoReplyAgent> list_auto_reply_agents(const std::filesystem::path& database) {
    std::vector<std::int64_t> ids;
    {
        auto db = storage::open_database(database);
        // Only ids are fetched, in name order without regard to ASCII case; the loop below keeps
        // that order while reading each agent in full.
        ids = storage::read_rows(db, "SELECT id FROM auto_reply_agents ORDER BY name COLLATE NOCASE",
                                 {"Unable to prepare auto-reply agents: ", "Unable to read auto-reply agents: ",
                                  "Unable to read an auto-reply agent: "},
                                 [](const storage::Row& row) { return row.get<std::int64_t>("id"); });
    }
    std::vector<records::AutoReplyAgent> agents;
    agents.reserve(ids.size());
    for (const std::int64_t id : ids)
        agents.push_back(read_auto_reply_agent(database, id));
    return agents;
}

records::AutoReplyAgent save_auto_reply_agent(const std::filesystem::path& database,
                                              const records::SaveAutoReplyAgentInput& in) {
    const std::string name = trimmed(in.name);
    const std::string prompt = trimmed(in.prompt);
    // Tested after trimming, so a name or prompt of blanks alone is refused. The description and
    // both topic lists may be empty.
    if (name.empty() || prompt.empty()) throw UserError("Enter an agent name and prompt.");
    // Both ends are allowed: 1 and 30 pass, 0 and 31 are refused.
    if (in.context_messages < 1 || in.context_messages > 30)
        throw UserError("Conversation context must be between 1 and 30 messages.");
    // The normalised code is what gets stored, not the text as typed.
    const auto language = core::normalize_language_code(in.default_language);
    if (!language) throw UserError("Enter a valid default language code, such as en, fr, or pt-BR.");

    std::int64_t id = 0;
    {
        auto db = storage::open_database(database);
        // An id means the agent exists and is updated; without one a new row is made.
        if (in.id) {
            or_fail("Unable to update the auto-reply agent: ", [&] {
                // source_folder and created_at are not in the list, so an imported agent keeps its
                // origin when edited. bind_all follows the numbering, with the id as ?1.
                db.prepare("UPDATE auto_reply_agents SET name = ?2, description = ?3, prompt = ?4, "
                           "allowed_topics = ?5, blocked_topics = ?6, default_language = ?7, context_messages = ?8, "
                           "enabled = ?9, updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
                    .bind_all(*in.id, name, trimmed(in.description), prompt, trimmed(in.allowed_topics),
                              trimmed(in.blocked_topics), *language, in.context_messages, in.enabled)
                    .run();
            });
            // An UPDATE that matches no row is no error in SQLite, so the count shows that the
            // agent is gone. A matched row counts even when its values stay the same.
            if (db.changes() == 0) throw UserError(std::string(kNoAgent));
            id = *in.id;
        } else {
            id = or_fail("Unable to save the auto-reply agent: ", [&] {
                db.prepare("INSERT INTO auto_reply_agents (name, description, prompt, allowed_topics, blocked_topics, "
                           "default_language, context_messages, enabled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                    .bind_all(name, trimmed(in.description), prompt, trimmed(in.allowed_topics),
                              trimmed(in.blocked_topics), *language, in.context_messages, in.enabled)
                    .run();
                // The row id belongs to the connection that made the insert, so it must be asked
                // of this `db`, before it closes.
                return db.last_insert_rowid();
            });
        }
    }
    // Read back so that the answer carries what the database filled in, such as the timestamps,
    // and the agent's resources.
    return read_auto_reply_agent(database, id);
}

void delete_auto_reply_agent(const std::filesystem::path& database, std::int64_t agent_id) {
    // Resources go first: if this throws, the agent row is still there and the deletion can be
    // tried again, whereas the other order could leave resources without an owner.
    delete_owner_resources(database, "agent", agent_id);
    auto db = storage::open_database(database);
    storage::delete_by_id(db, "DELETE FROM auto_reply_agents WHERE id = ?1", agent_id,
                          "Unable to delete the auto-reply agent: ");
}

} // namespace quill::autoreply
