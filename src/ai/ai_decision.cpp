/*
 * Turns the decision text into a filled-in structure or nothing. The text is parsed strictly, the
 * presence of the action is checked, then each member is copied by a helper that throws a private
 * marker on a wrong type. The reader catches that marker, so a half-filled decision does not get
 * out.
 */
#include "ai/ai_decision.h"

#include <nlohmann/json.hpp>

#include "commands/json_parse.h"

namespace quill::ai {
namespace {

struct Unreadable {};

// A present member must be a string; an absent one leaves the field empty.
void read_text(const nlohmann::json& object, const char* key, std::string& field) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    // A JSON null counts as present, so "subject": null makes the whole decision unreadable.
    if (!it->is_string()) throw Unreadable{};
    field = it->get<std::string>();
}

void read_texts(const nlohmann::json& object, const char* key, std::vector<std::string>& field) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    if (!it->is_array()) throw Unreadable{};
    for (const auto& item : *it) {
        if (!item.is_string()) throw Unreadable{};
        field.push_back(item.get<std::string>());
    }
}

} // namespace

std::optional<AiDecision> read_ai_decision(std::string_view text) {
    nlohmann::json document;
    try {
        document = commands::parse_json(text, {.refuse_duplicate_keys = true});
    } catch (const commands::JsonParseError&) {
        return std::nullopt;
    }
    // The helpers let absent members pass, so the required action has to be looked for here; its
    // type is checked by read_text.
    if (!document.is_object() || !document.contains("action")) return std::nullopt;
    AiDecision decision;
    try {
        read_text(document, "action", decision.action);
        read_text(document, "subject", decision.subject);
        read_text(document, "body", decision.body);
        read_text(document, "contactNote", decision.contact_note);
        read_texts(document, "attachmentNames", decision.attachment_names);
        read_text(document, "reason", decision.reason);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
    return decision;
}

} // namespace quill::ai
