/*
 * Takes one message through an AI agent's answer, with the free local checks first and the paid or
 * irreversible steps last. answer() routes, screens and claims the message, builds the prompt,
 * asks the provider, guards the decision and sends it. A message stopped by a local check
 * therefore costs neither a claim nor a provider call. One history write is filled in for the
 * claim and then changed in place for the final row. Failures are thrown to the caller, not
 * recorded here.
 */
#include "autoreply/ai_branch.h"

#include <optional>
#include <vector>

#include "ai/ai_failure.h"
#include "ai/decision_request.h"
#include "ai/secret_text.h"
#include "autoreply/agent_knowledge.h"
#include "autoreply/agent_routing.h"
#include "autoreply/ai_prompts.h"
#include "autoreply/ai_reply_checks.h"
#include "autoreply/answer_branches.h"
#include "autoreply/conversation.h"
#include "autoreply/history.h"
#include "autoreply/match_text.h"
#include "autoreply/reply_subject.h"
#include "autoreply/resources.h"
#include "autoreply/screening.h"
#include "autoreply/topics.h"
#include "core/text.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::autoreply {
namespace {

// Leaves rule_id and the reply fields at their defaults; answer() fills the reply fields in once
// an answer has been sent.
AutoReplyHistoryWrite ai_write(std::int64_t agent_id, std::string action, std::string status, std::string detail) {
    AutoReplyHistoryWrite w;
    w.mode = "ai";
    w.agent_id = agent_id;
    w.action = std::move(action);
    w.status = std::move(status);
    w.detail = std::move(detail);
    return w;
}

// The connection lives for this one read, so it is not held through the slow provider request that
// follows.
AiProviderSettings provider_settings(const std::filesystem::path& database) {
    auto db = storage::open_database(database);
    return read_ai_provider_settings(db);
}

// The decision text; a provider failure keeps whether a later try may succeed (no answer, 408, 429, 5xx).
std::string ask_for_decision(const std::filesystem::path& database, std::string_view user_prompt,
                             const ai::ServiceEndpoints& endpoints) {
    const AiProviderSettings settings = provider_settings(database);
    // Read for every message, so that a key changed in the settings counts from the next message on.
    const ai::SecretText key(secrets::read_integration_credential(secrets::kAiApiKeyUser));
    try {
        return ai::request_auto_reply_decision(settings.provider, settings.model, key.text, kAutoReplySystemPrompt,
                                               user_prompt, endpoints);
    } catch (const ai::AiFailure& e) {
        // The status is looked at only when the provider did answer. A failure that is neither a
        // transport failure nor such an answer is permanent, whatever its status holds.
        const bool transient = e.kind() == ai::FailureKind::transport ||
                               (e.kind() == ai::FailureKind::answer && is_transient_http_status(e.status()));
        throw auto_reply_error(e.sentence(), transient);
    }
}

} // namespace

// A missing row and a database failure both reach the caller as UserError, so callers handle one
// type.
AiProviderSettings read_ai_provider_settings(storage::Connection& db) {
    try {
        auto s = db.prepare("SELECT ai_provider, ai_model FROM settings WHERE id = 1");
        if (!s.step()) throw commands::UserError(std::string(storage::kNoRow));
        return {s.column<std::string>(0), s.column<std::string>(1)};
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

GuardedAiBranch::GuardedAiBranch(AutoReplyServices services, ai::ServiceEndpoints endpoints)
    : services_(std::move(services)), endpoints_(std::move(endpoints)) {
    // Drops the AI branch carried by the passed services, so that this branch does not hold on to
    // another one.
    services_.ai.reset();
}

void GuardedAiBranch::answer(const std::filesystem::path& database, const PendingMessage& m, std::int64_t attempt_cap) {
    const std::optional<AgentRoute> route = route_auto_reply_agent(database, m);
    if (!route) throw AutoReplyError(std::string(kNoEnabledAgent), false);
    const records::AutoReplyAgent& agent = route->agent;
    // The same normalized text serves the topic guard here and the choice of knowledge further
    // down.
    const std::string guard_text = normalize_match_text(routing_text(m));
    // The topic guard runs only when the message itself gave no reason, so the first reason found
    // is the one recorded. A skip is recorded without a claim.
    std::optional<std::string> skip = skip_reason_for_message(m);
    if (!skip) skip = topic_guard_reason(agent, guard_text);
    if (skip) {
        record_auto_reply_history(database, m, ai_write(agent.id, "skip", "skipped", *skip));
        return;
    }

    AutoReplyHistoryWrite write =
        ai_write(agent.id, "processing", "processing",
                 route->used_fallback ? "Generating a guarded AI reply with the account fallback agent"
                                      : "Generating a guarded AI reply with the best routing match");
    // Without an attempt number the message is not ours to answer, so nothing further is written.
    // The number is passed on to send_answer(), which refreshes the claim with it just before
    // sending.
    const std::optional<std::int64_t> attempt = claim_auto_reply_message(database, m, write, attempt_cap);
    if (!attempt) return;

    const AgentKnowledge knowledge = load_agent_knowledge(database, agent, guard_text);
    std::vector<std::string> turns = load_conversation_turns(database, m, agent.context_messages);
    const std::string user_prompt =
        fitted_auto_reply_user_prompt(agent, m, knowledge, std::move(turns), ai::kMaxDecisionUserPromptBytes);
    // Both the request and the parsing can throw. By then the message is claimed but nothing has
    // been sent.
    const ai::AiDecision decision = parse_ai_reply_decision(ask_for_decision(database, user_prompt, endpoints_));

    // Parsing lets through just "reply" and "skip", so this is the skip case. The claimed row is
    // updated here, where the earlier skip recorded one of its own.
    if (decision.action != "reply") {
        write.action = "skip";
        write.status = "skipped";
        write.detail = decision.reason.empty() ? "AI chose not to reply" : decision.reason;
        update_auto_reply_history(database, m.id, write);
        return;
    }
    // Subject and body are joined so that one search covers both. The failure is permanent: no
    // later attempt asks the model again for this message.
    if (text::is_blank(decision.body) || !reply_passes_confidentiality_guard(decision.subject + " " + decision.body))
        throw AutoReplyError(std::string(kConfidentialityFailure), false);
    // Loaded before the send, so a failure to load stops the answer while nothing has left.
    auto attachments = load_reply_attachments(database, "agent", agent.id, decision.attachment_names, {});
    const std::string subject = text::is_blank(decision.subject) ? reply_subject(m.subject) : decision.subject;

    const AnswerContext answer{database, services_};
    const auto sent = send_answer(answer, m, *attempt, subject, decision.body, std::move(attachments));
    // Empty means the claim could not be refreshed and nothing was sent, so the row is left alone.
    if (!sent) return;
    write.reply_subject = subject;
    write.reply_body = decision.body;
    write.detail = route->used_fallback ? "AI reply sent by the account fallback agent"
                                        : "AI reply sent by the best routing match";
    write.attachment_names = decision.attachment_names;
    complete_sent_answer(answer, m, std::move(write), sent->warning, contact_note_from_ai(decision.contact_note),
                         "AI reply sent. ");
}

} // namespace quill::autoreply
