/*
 * Writes or rewrites an e-mail through the configured AI provider. generate_ai_email gathers the
 * settings, the key and the defaults, and hands them to generate_ai_email_content. That function
 * picks the system prompt, builds the user prompt, wraps both in the provider's body, sends it,
 * takes the text from the answer and strips any fences. The input checks come before the request,
 * so a bad format, mode or instruction costs no provider call. No state is kept between calls.
 */
#include "ai/email_writer.h"

#include <nlohmann/json.hpp>

#include "ai/json_text.h"
#include "ai/provider_client.h"
#include "core/settings.h"
#include "core/text.h"
#include "secrets/credentials.h"

namespace quill::ai {
namespace {

using Json = nlohmann::json;

// The braces in both prompts are literal: no formatting step runs over them, and the model has to
// see the variables exactly as they appear in an e-mail. Keep them out of any format function,
// which would read {{ as an escaped brace.
constexpr std::string_view kHtmlDesignerPrompt =
    "You are Quillstone Email Designer. Return only production-ready HTML for an email.\n"
    "Use a complete HTML document, table-based responsive layout, inline CSS, accessible contrast, descriptive "
    "image alt text, and a clear call to action.\n"
    "Do not use JavaScript, forms, iframes, embedded credentials, or markdown fences.\n"
    "Preserve Quillstone personalization variables such as {{first_name}}, {{last_name}}, {{email}}, {{country}}, "
    "custom {{variable_name}} values, and spintax such as {Hello|Hi}.\n"
    "Use #563a9c as the primary color, #8b5dff as the secondary color, and #fff7d1 as the accent color unless the "
    "user explicitly requests another palette.";

constexpr std::string_view kPlainWriterPrompt =
    "You are Quillstone Email Writer. Return only the finished plain-text email.\n"
    "Write concise, useful email copy with a clear subject-appropriate opening, body, and call to action.\n"
    "Do not return HTML, markdown fences, analysis, or design commentary.\n"
    "Preserve Quillstone personalization variables such as {{first_name}}, {{last_name}}, {{email}}, {{country}}, "
    "custom {{variable_name}} values, and spintax such as {Hello|Hi}.";

// Unlike the decision request, these bodies bind the model to no schema and set no temperature, so
// the answer is free text. Where the system prompt goes differs: a first message for OpenAI, a
// member of its own for Claude and Gemini. The max_tokens that Anthropic requires also bounds the
// length of the e-mail.
Json writer_body(AiProvider provider, std::string_view model, std::string_view system_prompt,
                 std::string_view user_prompt) {
    switch (provider) {
    case AiProvider::openai:
        return Json{{"model", model},
                    {"messages", Json::array({Json{{"role", "system"}, {"content", system_prompt}},
                                              Json{{"role", "user"}, {"content", user_prompt}}})}};
    case AiProvider::claude:
        return Json{{"model", model},
                    {"max_tokens", 8192},
                    {"system", system_prompt},
                    {"messages", Json::array({Json{{"role", "user"}, {"content", user_prompt}}})}};
    case AiProvider::gemini:
        return Json{
            {"systemInstruction", Json{{"parts", Json::array({Json{{"text", system_prompt}}})}}},
            {"contents", Json::array({Json{{"role", "user"}, {"parts", Json::array({Json{{"text", user_prompt}}})}}})},
        };
    }
    return Json::object();
}

// The first text block of an Anthropic answer.
const std::string* first_text_block(const Json& answer) {
    const Json* content = find_at(answer, "/content");
    if (!content || !content->is_array()) return nullptr;
    for (const Json& block : *content) {
        const std::string* type = string_at(block, "/type");
        const std::string* text = string_at(block, "/text");
        if (type && *type == "text" && text) return text;
    }
    return nullptr;
}

// The places read here mirror the bodies of writer_body. OpenAI and Gemini have one fixed path,
// while Claude's content is a list that may hold other kinds of block, so it is searched.
std::string email_text(AiProvider provider, const Json& answer) {
    const std::string* text = nullptr;
    switch (provider) {
    case AiProvider::openai:
        text = string_at(answer, "/choices/0/message/content");
        break;
    case AiProvider::claude:
        text = first_text_block(answer);
        break;
    case AiProvider::gemini:
        text = string_at(answer, "/candidates/0/content/parts/0/text");
        break;
    }
    if (!text) refuse(std::string(provider_label(provider)) + " did not return email content.");
    return *text;
}

// substr cuts the count down to what is there, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string ai_email_system_prompt(std::string_view output_format) {
    if (output_format == "html") return std::string(kHtmlDesignerPrompt);
    if (output_format == "plain") return std::string(kPlainWriterPrompt);
    // refuse does not return, which is why no return statement follows it.
    refuse("Choose HTML or plain-text AI email output.");
}

std::string build_ai_email_prompt(std::string_view instruction, std::string_view mode,
                                  std::optional<std::string_view> current_email, std::string_view output_format) {
    const std::string_view trimmed = text::trim_white_space(instruction);
    if (trimmed.empty()) refuse("Describe the email you want the AI to create or modify.");
    // This limit counts characters of the trimmed instruction, so accented letters cost no more
    // than plain ones and surrounding blanks cost nothing; the limit on the current email below
    // counts bytes. Exactly 20,000 characters pass.
    if (text::count_characters(trimmed) > kMaxInstructionCharacters)
        refuse("The AI instruction is too long. Keep it under 20,000 characters.");
    const std::string format(output_format);
    // A current email passed along in this mode is neither checked nor sent, so an editor may
    // always supply it.
    if (mode == "generate")
        return "Create a new " + format +
               " email from this requirement. The output will be sent as an email, so return only the finished "
               "email content:\n\n" +
               std::string(trimmed);
    if (mode != "modify") refuse("Choose whether to generate a new email or modify the current one.");
    if (!current_email || text::is_blank(*current_email)) refuse("There is no current email to modify.");
    if (current_email->size() > kMaxCurrentEmailBytes) refuse("The current email is too large for AI modification.");
    return "Modify the current " + format +
           " email according to this requirement. Return only the finished email content:\n\n" + std::string(trimmed) +
           "\n\nCURRENT EMAIL:\n" + std::string(*current_email);
}

// Models add fences even when told not to. For "```html\n<p>Hi</p>\n```" the opening seven
// characters go, then the line break, then the closing fence, and the last trim removes the line
// break before it, leaving "<p>Hi</p>". A lone "```" ends up empty and is refused.
std::string clean_ai_email_text(std::string_view text) {
    std::string_view rest = text::trim_white_space(text);
    // The longer prefixes are tested first; the bare fence would match them too and leave "html"
    // at the start of the e-mail.
    if (starts_with(rest, "```html") || starts_with(rest, "```HTML"))
        rest.remove_prefix(7);
    else if (starts_with(rest, "```"))
        rest.remove_prefix(3);
    rest = text::trim_white_space(rest);
    // Without the size test the subtraction would wrap around for a text of under three bytes, and
    // substr would throw.
    if (rest.size() >= 3 && rest.substr(rest.size() - 3) == "```") rest.remove_suffix(3);
    rest = text::trim_white_space(rest);
    if (rest.empty()) refuse("The AI provider returned an empty email.");
    return std::string(rest);
}

std::string generate_ai_email_content(std::string_view provider, std::string_view model, std::string_view api_key,
                                      const AiEmailRequest& request, const ServiceEndpoints& endpoints) {
    const std::string_view trimmed_model = text::trim_white_space(model);
    if (trimmed_model.empty()) refuse("Enter an AI model in Settings.");
    // This also validates the format: build_ai_email_prompt puts it into its sentence unchecked,
    // so it has to run second.
    const std::string system_prompt = ai_email_system_prompt(request.output_format);
    const std::string user_prompt =
        build_ai_email_prompt(request.instruction, request.mode, request.current_email, request.output_format);
    const core::HttpsClient client = build_integration_client(endpoints);
    const AiProvider chosen = select_provider(provider);
    check_model_name(chosen, trimmed_model);
    const Json body = writer_body(chosen, trimmed_model, system_prompt, user_prompt);
    const Json answer = ask_provider(client, chosen, endpoints, trimmed_model, api_key, body);
    return clean_ai_email_text(email_text(chosen, answer));
}

records::AiEmailResult generate_ai_email(const core::AppState& state, const records::AiEmailInput& input,
                                         const ServiceEndpoints& endpoints) {
    const records::AppSettings settings = core::get_settings(state.database_path);
    const std::string api_key = secrets::read_integration_credential(secrets::kAiApiKeyUser);
    // The default applies to an absent format alone; one that is present but empty stays empty and
    // is refused later.
    const std::string output_format = input.output_format.value_or("html");
    std::optional<std::string_view> current_email;
    // The view borrows the text from input, which outlives the call below, so a large e-mail is
    // not copied here.
    if (input.current_html) current_email = *input.current_html;
    records::AiEmailResult result;
    // html_content carries the text in both formats; output_format tells the reader whether it is
    // HTML or plain text.
    result.html_content =
        generate_ai_email_content(settings.ai_provider, settings.ai_model, api_key,
                                  {input.instruction, input.mode, current_email, output_format}, endpoints);
    result.output_format = output_format;
    result.provider = settings.ai_provider;
    // Trimmed again so that the result names the model as it was sent, not as it was stored.
    result.model = std::string(text::trim_white_space(settings.ai_model));
    return result;
}

} // namespace quill::ai
