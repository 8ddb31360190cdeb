/*
 * Plays the AI branch's routing and local checks on a made-up message and reports what they
 * decide. The input is validated before the database is opened, then the account's assignment is
 * required, and only then is the message routed. The routed agent is the source for the rest:
 * reply language, verdict and resource lists. An empty detail text is the signal for "ready", so
 * the verdict is derived from it before a closing sentence is filled in.
 */
#include "autoreply/ai_preview.h"

#include "autoreply/agent_routing.h"
#include "autoreply/ai_branch.h"
#include "autoreply/match_text.h"
#include "autoreply/reply_language.h"
#include "autoreply/resource_files.h"
#include "autoreply/screening.h"
#include "autoreply/topics.h"
#include "commands/errors.h"
#include "core/language.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::autoreply {
namespace {

using commands::UserError;

PendingMessage sample_message(const records::PreviewAutoReplyAiInput& in) {
    PendingMessage m;
    // The sample has no stored row, so it gets an id of -1. Fields not set here, such as the HTML
    // body, keep their defaults.
    m.id = -1;
    m.smtp_account_id = in.smtp_account_id;
    m.sender_name = "Sample sender";
    m.sender_email = text::to_unicode_lower(text::trim_white_space(in.sender_email));
    m.subject = std::string(text::trim_white_space(in.subject));
    m.text_body = std::string(text::trim_white_space(in.body));
    // A non-blank code that is invalid was refused by the caller, so an empty language here means
    // that none was entered.
    m.language = core::normalize_language_code(in.language).value_or("");
    return m;
}

// No row, another mode and a disabled assignment all end in the same sentence. That sentence is
// thrown outside or_fail, whose prefix is meant for database failures.
void require_ai_assignment(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    const bool assigned = storage::or_fail("Unable to inspect the auto-reply assignment: ", [&] {
        auto s = db.prepare("SELECT 1 FROM auto_reply_account_settings "
                            "WHERE smtp_account_id = ?1 AND mode = 'ai' AND enabled = 1");
        s.bind(1, account_id);
        return s.step();
    });
    if (!assigned) throw UserError("Select an enabled AI account assignment for the dry run.");
}

// Returns the first reason to skip, or an empty string when both checks pass. The order matches
// GuardedAiBranch::answer(), so a message that fails both shows the message's own reason.
std::string decision_detail(const PendingMessage& m, const records::AutoReplyAgent& agent) {
    if (auto reason = skip_reason_for_message(m)) return *reason;
    if (auto reason = topic_guard_reason(agent, normalize_match_text(m.subject + " " + m.text_body))) return *reason;
    return {};
}

// Every resource of the agent by kind, each with a warning when its stored file is gone.
void list_resources(const std::filesystem::path& database, const records::AutoReplyAgent& agent,
                    records::AutoReplyAiPreview& preview) {
    const std::filesystem::path folder = owner_folder_path(database, "agent", agent.id);
    auto db = storage::open_database(database);
    for (const records::AutoReplyResource& r : agent.resources) {
        const std::optional<std::string> stored = storage::or_fail("Unable to inspect a managed resource: ", [&] {
            auto s = db.prepare("SELECT stored_path FROM auto_reply_resources WHERE id = ?1");
            s.bind(1, r.id);
            return s.step() ? std::optional<std::string>(s.column<std::string>(0)) : std::nullopt;
        });
        // A row that is gone counts the same as a row whose file is gone. The resource is still
        // listed below, so the warning adds to the list and takes nothing from it.
        if (!stored || !managed_copy_exists(folder, *stored))
            preview.warnings.push_back("Missing managed resource: " + r.display_name);
        (r.kind == "knowledge" ? preview.knowledge_files : preview.attachment_files).push_back(r.display_name);
    }
}

} // namespace

records::AutoReplyAiPreview preview_auto_reply_ai(const std::filesystem::path& database,
                                                  const records::PreviewAutoReplyAiInput& input) {
    if (text::is_blank(input.sender_email)) throw UserError("Enter a sample sender email for the dry run.");
    // A blank language is allowed and simply means that the contact's language is unknown.
    if (!text::is_blank(input.language) && !core::normalize_language_code(input.language))
        throw UserError("Enter a valid sample language code, such as en, fr, or pt-BR.");
    const PendingMessage m = sample_message(input);
    require_ai_assignment(database, m.smtp_account_id);
    const std::optional<AgentRoute> route = route_auto_reply_agent(database, m);
    if (!route) throw UserError(std::string(kNoEnabledAgent));

    records::AutoReplyAiPreview preview;
    preview.agent_id = route->agent.id;
    preview.agent_name = route->agent.name;
    preview.routing_score = {route->routing_score};
    preview.used_fallback = route->used_fallback;
    preview.preferred_language = agent_reply_language(m, route->agent);
    preview.detail = decision_detail(m, route->agent);
    // Must come before the detail is filled in below, since afterwards the text is no longer empty
    // and a passing message would read as "skip".
    preview.decision = preview.detail.empty() ? "ready" : "skip";
    if (preview.detail.empty())
        preview.detail = "Deterministic checks passed. No provider was called and no email was sent.";
    preview.matched_terms = route->matched_terms;
    // Runs for a skipped message too, so missing files show up whatever the verdict.
    list_resources(database, route->agent, preview);
    return preview;
}

} // namespace quill::autoreply
