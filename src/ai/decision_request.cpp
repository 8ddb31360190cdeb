/*
 * Turns a pair of prompts into a provider's decision text. request_auto_reply_decision checks the
 * input, settles the provider, builds its body around the shared schema, sends it through
 * ask_provider and trims what find_decision_text takes from the answer. Body and lookup must match
 * per provider: Claude is made to call a tool whose input is read back, while OpenAI and Gemini
 * get the schema as an output format and answer with JSON held in a string. The members of the
 * decision are not checked here.
 */
#include "ai/decision_request.h"

#include <nlohmann/json.hpp>

#include "ai/json_text.h"
#include "core/text.h"

namespace quill::ai {
namespace {

using Json = nlohmann::json;

// The double braces make one name and value pair, hence the object {"type":"string"}; single
// braces would give the array ["type","string"].
Json text_type() {
    return Json{{"type", "string"}};
}

// tool_choice names the one tool offered, so the model has to answer with a tool_use block, which
// decision_tool_input finds by the same constant. Anthropic requires max_tokens; it caps the
// length of the answer.
Json anthropic_body(std::string_view model, std::string_view system_prompt, std::string_view user_prompt) {
    return Json{
        {"model", model},
        {"max_tokens", 4096},
        {"temperature", 0.2},
        {"system", system_prompt},
        {"messages", Json::array({Json{{"role", "user"}, {"content", user_prompt}}})},
        {"tools", Json::array({Json{{"name", kDecisionToolName},
                                    {"description", "Return the validated auto-reply action."},
                                    {"input_schema", decision_schema()}}})},
        {"tool_choice", Json{{"type", "tool"}, {"name", kDecisionToolName}}},
    };
}

Json openai_body(std::string_view model, std::string_view system_prompt, std::string_view user_prompt) {
    return Json{
        {"model", model},
        {"temperature", 0.2},
        {"response_format",
         Json{{"type", "json_schema"},
              {"json_schema", Json{{"name", "auto_reply_decision"}, {"strict", true}, {"schema", decision_schema()}}}}},
        {"messages", Json::array({Json{{"role", "system"}, {"content", system_prompt}},
                                  Json{{"role", "user"}, {"content", user_prompt}}})},
    };
}

// The body holds no model, because Gemini's API takes it from the request path; ask_provider
// receives the model separately for that.
Json gemini_body(std::string_view system_prompt, std::string_view user_prompt) {
    return Json{
        {"systemInstruction", Json{{"parts", Json::array({Json{{"text", system_prompt}}})}}},
        {"generationConfig",
         Json{{"temperature", 0.2}, {"responseMimeType", "application/json"}, {"responseSchema", decision_schema()}}},
        {"contents", Json::array({Json{{"role", "user"}, {"parts", Json::array({Json{{"text", user_prompt}}})}}})},
    };
}

// The input of the first tool call of the decision tool that has one, whatever its JSON type.
const Json* decision_tool_input(const Json& answer) {
    const Json* content = find_at(answer, "/content");
    if (!content || !content->is_array()) return nullptr;
    for (const Json& block : *content) {
        const std::string* type = string_at(block, "/type");
        const std::string* name = string_at(block, "/name");
        const Json* input = find_at(block, "/input");
        // Text blocks, calls of other tools and calls without an input are passed over, so a
        // remark written before the tool call does no harm.
        if (type && *type == "tool_use" && name && *name == kDecisionToolName && input) return input;
    }
    return nullptr;
}

} // namespace

// OpenAI's strict mode accepts a schema only if additionalProperties is false and every property
// is also listed as required, so a new property has to be added in both places.
Json decision_schema() {
    return Json{
        {"type", "object"},
        {"additionalProperties", false},
        {"required", Json::array({"action", "subject", "body", "contactNote", "attachmentNames", "reason"})},
        {"properties",
         Json{
             {"action", Json{{"type", "string"}, {"enum", Json::array({"reply", "skip"})}}},
             {"subject", text_type()},
             {"body", text_type()},
             {"contactNote", text_type()},
             {"attachmentNames", Json{{"type", "array"}, {"items", text_type()}}},
             {"reason", text_type()},
         }},
    };
}

Json decision_request_body(AiProvider provider, std::string_view model, std::string_view system_prompt,
                           std::string_view user_prompt) {
    switch (provider) {
    case AiProvider::openai:
        return openai_body(model, system_prompt, user_prompt);
    case AiProvider::claude:
        return anthropic_body(model, system_prompt, user_prompt);
    case AiProvider::gemini:
        return gemini_body(system_prompt, user_prompt);
    }
    return Json::object();
}

std::string find_decision_text(AiProvider provider, const Json& answer) {
    const std::string* text = nullptr;
    std::string written;
    if (provider == AiProvider::claude) {
        if (const Json* input = decision_tool_input(answer)) {
            // Claude's input is a JSON value, not a string, so it is written out as text. The
            // string is declared outside this branch because the pointer to it is used until the
            // return copies it.
            written = compact_json(*input);
            text = &written;
        }
    } else {
        text = string_at(answer, provider == AiProvider::openai ? "/choices/0/message/content"
                                                                : "/candidates/0/content/parts/0/text");
    }
    if (!text) refuse(std::string(provider_label(provider)) + " did not return auto-reply content.");
    return *text;
}

std::string request_auto_reply_decision(std::string_view provider, std::string_view model, std::string_view api_key,
                                        std::string_view system_prompt, std::string_view user_prompt,
                                        const ServiceEndpoints& endpoints) {
    if (text::is_blank(model)) refuse("Enter an AI model in Settings.");
    // The limits count bytes, not characters, and are inclusive: 60,000 two-byte characters make
    // 120,000 bytes and are refused as a system prompt, while exactly 100,000 bytes pass.
    if (system_prompt.size() > kMaxDecisionSystemPromptBytes || user_prompt.size() > kMaxDecisionUserPromptBytes)
        refuse("The auto-reply context is too large. Reduce the agent knowledge or conversation history.");
    const core::HttpsClient client = build_integration_client(endpoints);
    const AiProvider chosen = select_provider(provider);
    check_model_name(chosen, model);
    const Json body = decision_request_body(chosen, model, system_prompt, user_prompt);
    const Json answer = ask_provider(client, chosen, endpoints, model, api_key, body);
    // The trimmed view points into the temporary returned by find_decision_text, which dies at the
    // end of this statement, so the text is copied into a string here.
    const std::string decision(text::trim_white_space(find_decision_text(chosen, answer)));
    if (decision.empty()) refuse("The AI provider returned an empty auto reply.");
    return decision;
}

} // namespace quill::ai
