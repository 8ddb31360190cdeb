// AI agents for the auto-reply tests: agents with their topics, their assignment to account 1 and managed
// knowledge and attachment files imported from files made here.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "autoreply/agents.h"
#include "autoreply/resources.h"
#include "autoreply_fixture.h"
#include "temp_folder.h"

namespace quill::autoreply {

class AiAgentTest : public AutoReplyDatabaseTest {
  protected:
    struct Agent {
        std::int64_t id = 0;
        std::string description{};
        std::string allowed{};
        std::string blocked{};
        std::int64_t priority = 100;
        bool enabled = true;
        std::string language = "en";
    };

    // Inserts the agent and assigns it to account 1.
    void agent(const Agent& a) {
        const std::string id = std::to_string(a.id);
        sql("INSERT INTO auto_reply_agents (id, name, description, prompt, allowed_topics, blocked_topics, "
            "default_language, context_messages, enabled) VALUES (" +
            id + ", 'Agent " + id + "', '" + a.description + "', 'Be kind.', '" + a.allowed + "', '" + a.blocked +
            "', '" + a.language + "', 5, " + (a.enabled ? "1" : "0") + ")");
        sql("INSERT INTO auto_reply_account_agents (smtp_account_id, agent_id, priority) VALUES (1, " + id + ", " +
            std::to_string(a.priority) + ")");
    }
    void ai_mode(bool enabled = true) {
        sql(std::string("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled, activated_at) "
                        "VALUES (1, 'ai', ") +
            (enabled ? "1" : "0") + ", '2020-01-01 00:00:00')");
    }
    // A managed copy of a new file with these bytes, owned by the agent.
    records::AutoReplyResource resource(std::int64_t agent_id, const std::string& name, const std::string& bytes,
                                        const std::string& kind = "knowledge") {
        const std::filesystem::path path = files_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return import_auto_reply_resource_file(state_->database_path, "agent", agent_id, path.string(), kind);
    }
    std::string stored_path(std::int64_t resource_id) {
        return value("SELECT stored_path FROM auto_reply_resources WHERE id = " + std::to_string(resource_id))
            .value_or("");
    }
    records::AutoReplyAgent read_agent(std::int64_t id) { return read_auto_reply_agent(state_->database_path, id); }

    testing::TempFolder files_{"agent-files"};
};

} // namespace quill::autoreply
