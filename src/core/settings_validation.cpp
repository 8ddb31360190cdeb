/*
 * Turns the raw input of a settings save into values for the row, or refuses the save with a
 * sentence for the user. validate_settings drives it: the checks and prepare steps read the same
 * input, and the prepare steps fill one ValidatedSettings, which is handed out only after the last
 * check has passed. Language keys are normalized before they are stored, and free text is stored
 * trimmed. While unsubscribe monitoring or off-hours replies are switched off, a bad language code
 * in their texts is dropped instead of refused, but the length limits still hold.
 */
#include "core/settings_validation.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "commands/json_parse.h"
#include "commands/json_writer.h"
#include "core/language.h"
#include "core/text.h"

namespace quill::core {
namespace {

using text::count_characters;
using text::is_blank;
using text::trim_white_space;

using commands::UserError;
using records::SaveAppSettingsInput;

// These limits count Unicode characters, not bytes: 500 Chinese characters of three bytes each
// pass, though they take 1,500 bytes. The refusal sentences below spell the numbers out and must
// change with them.
constexpr std::size_t kMaxFooterCharacters = 500;
constexpr std::size_t kMaxSubjectCharacters = 200;
constexpr std::size_t kMaxBodyCharacters = 2000;

// The match is exact, case included: "Light" is not "light".
bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

// ASCII digits only, so a sign, a decimal point or an inner blank fails; empty text fails too,
// which all_of alone would let through.
bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void check_choices(const SaveAppSettingsInput& in) {
    if (!is_app_language(in.language)) throw UserError("Select a supported application language.");
    if (!one_of(in.appearance, {"light", "dark"})) throw UserError("Select light or dark appearance.");
    if (!one_of(in.layout_theme, {"office", "classic"})) throw UserError("Select Classic or Office app theme.");
    // A maximum delay below zero needs no test of its own, since it must reach a minimum that is
    // at least 0. Equal bounds pass, as do 0 and 0; 5 and 4 do not.
    if (in.default_smtp_limit < 1 || in.delay_min_seconds < 0 || in.delay_max_seconds < in.delay_min_seconds ||
        in.max_retry_attempts < 0)
        throw UserError("Please enter valid limits and a valid delay range.");
    if (!one_of(in.ai_provider, {"openai", "claude", "gemini"}))
        throw UserError("Select OpenAI, Claude, or Gemini as the AI provider.");
    if (is_blank(in.ai_model)) throw UserError("Enter the AI model name.");
    // Trimmed before the test because the stored value is trimmed as well. While analytics is off,
    // any text may stand here.
    if (in.google_analytics_enabled && !is_digits(trim_white_space(in.google_analytics_property_id)))
        throw UserError("Enter the numeric GA4 Property ID before enabling Google Analytics.");
}

// The first text, in key order, whose key matches one of `keys` with ASCII case ignored.
std::string find_legacy_footer(const std::map<std::string, std::string>& footers,
                               std::initializer_list<std::string_view> keys) {
    // The order of the map decides, not the order of `keys`: with both "zh" and "zh-CN" present,
    // "zh" sorts first and its text is answered.
    for (const auto& [key, text] : footers)
        for (const auto wanted : keys)
            if (equals_ascii_ci(key, wanted)) return text;
    return {};
}

// Builds the JSON of all footers first and then picks the three single-language columns out of the
// same normalized map, so both forms carry the same texts.
void prepare_footers(const SaveAppSettingsInput& in, ValidatedSettings& out) {
    const bool strict = in.unsubscribe_monitoring_enabled;
    // The map wins whenever it has an entry; the three separate fields are read only when it is
    // empty, and the two are never mixed.
    const std::map<std::string, std::string> source =
        !in.unsubscribe_footers.empty() ? in.unsubscribe_footers
                                        : std::map<std::string, std::string>{{"en", in.unsubscribe_footer_en},
                                                                             {"ms", in.unsubscribe_footer_ms},
                                                                             {"zh-CN", in.unsubscribe_footer_zh_cn}};
    std::map<std::string, std::string> footers;
    for (const auto& [key, text] : source) {
        const auto tag = normalize_language_code(key);
        if (!tag) {
            if (strict) throw UserError("The unsubscribe footer language code '" + key + "' is not valid.");
            continue;
        }
        // Measured before trimming and whether or not monitoring is on, so surrounding blanks
        // count towards the 500.
        if (count_characters(text) > kMaxFooterCharacters)
            throw UserError("Each unsubscribe footer must be 500 characters or fewer.");
        const std::string trimmed(trim_white_space(text));
        if (strict && trimmed.empty())
            throw UserError("Enter an unsubscribe footer message for " + *tag + ", or remove that language.");
        // With monitoring off a blank footer is kept as an empty text under its tag. Keys that
        // normalize to one tag share an entry, and the later key in map order sets it.
        footers[*tag] = trimmed;
    }
    if (strict && std::none_of(footers.begin(), footers.end(), [](const auto& e) { return !e.second.empty(); }))
        throw UserError("Add at least one unsubscribe footer language.");

    out.unsubscribe_footers_json = commands::to_json_text(footers);
    out.unsubscribe_footer_en = find_legacy_footer(footers, {"en"});
    out.unsubscribe_footer_ms = find_legacy_footer(footers, {"ms"});
    out.unsubscribe_footer_zh_cn = find_legacy_footer(footers, {"zh", "zh-CN"});
}

void prepare_business_hours(const SaveAppSettingsInput& in, ValidatedSettings& out) {
    std::vector<std::int64_t> days = in.off_hours_business_days;
    // unique removes only neighbours that are equal, so the sort has to come first: 5, 1, 5
    // becomes 1, 5, 5 and then 1, 5.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    // Days and times are judged only while the auto-reply is on; otherwise they are stored
    // unchecked, the days sorted and the times trimmed. An end earlier than the start, such as
    // 22:00 to 06:00, passes; only equal times are refused.
    if (in.off_hours_auto_reply_enabled) {
        const auto start = parse_business_time(in.off_hours_business_start);
        const auto end = parse_business_time(in.off_hours_business_end);
        const bool days_valid =
            !days.empty() && std::all_of(days.begin(), days.end(), [](std::int64_t d) { return d >= 1 && d <= 7; });
        // Compared as times, so "9:00" to "09:00" is the empty window it is.
        if (!days_valid || !start || !end || *start == *end)
            throw UserError("Choose at least one business day and a valid business-hours range.");
    }
    out.off_hours_business_days_json = commands::to_json_text(days);
    // The text itself is stored, not the parsed time, so " 9:00 " becomes "9:00" and not "09:00".
    // A reader has to parse it again.
    out.off_hours_business_start = std::string(trim_white_space(in.off_hours_business_start));
    out.off_hours_business_end = std::string(trim_white_space(in.off_hours_business_end));
}

void prepare_replies(const SaveAppSettingsInput& in, ValidatedSettings& out) {
    const bool on = in.off_hours_auto_reply_enabled;
    const auto default_language = normalize_language_code(in.off_hours_default_language);
    if (!default_language && on) throw UserError("Choose a valid default off-hours reply language.");
    // The fallback to "en" is reached only with the auto-reply off, as a bad code has already
    // thrown when it is on.
    out.off_hours_default_language = default_language.value_or("en");

    std::map<std::string, records::OffHoursReply> replies;
    for (const auto& [key, reply] : in.off_hours_replies) {
        const auto tag = normalize_language_code(key);
        if (!tag) {
            if (on) throw UserError("The off-hours reply language code '" + key + "' is not valid.");
            continue;
        }
        if (on && (is_blank(reply.subject) || is_blank(reply.body)))
            throw UserError("Enter a subject and message for the " + *tag + " off-hours reply.");
        if (count_characters(reply.subject) > kMaxSubjectCharacters ||
            count_characters(reply.body) > kMaxBodyCharacters)
            throw UserError("Off-hours subjects must be 200 characters or fewer and messages must be 2,000 "
                            "characters or fewer.");
        // Two different keys can normalize to the same tag, which the map of the input cannot rule
        // out. Switched on, that is refused; switched off, the later key replaces the earlier
        // reply.
        if (on && replies.contains(*tag))
            throw UserError("The off-hours reply language '" + *tag + "' was added more than once.");
        replies[*tag] = records::OffHoursReply{std::string(trim_white_space(reply.subject)),
                                               std::string(trim_white_space(reply.body))};
    }
    if (on && replies.empty()) throw UserError("Add at least one off-hours reply language.");
    // Must follow the loop, when all replies are in. Both sides are normalized tags, so a
    // difference in spelling that normalizing removes does not matter here.
    if (on && !replies.contains(out.off_hours_default_language))
        throw UserError("The default off-hours language must have a configured reply.");
    out.off_hours_replies_json = commands::to_json_text(replies);
}

// A new secret to store: none when absent or blank, or when the clear flag removes it anyway.
std::optional<std::string> secret_to_store(const std::optional<std::string>& given, bool clear) {
    if (!given || clear) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*given);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The key goes into a request header as it is: a line break inside, as a key that wrapped when it was copied has,
// would end that header and start another.
void check_ai_api_key(const std::optional<std::string>& given, bool clear) {
    if (!given || clear) return;
    // Trimming first lets a key pasted with a line break at its end pass; only a break or control
    // character inside it is refused.
    const std::string_view key = trim_white_space(*given);
    // The cast keeps bytes from 0x80 up out of the control range; where char is signed they would
    // be negative and count as below 0x20.
    if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        throw UserError("The AI API key must not contain line breaks or other control characters.");
}

// Absent or blank JSON passes, as there is nothing to store. Only the presence and type of the two
// members are checked, not whether the account works.
void check_service_account(const std::optional<std::string>& given) {
    if (!given || is_blank(*given)) return;
    nlohmann::json document;
    try {
        document = commands::parse_json(trim_white_space(*given));
    } catch (const commands::JsonParseError&) {
        throw UserError("The Google service-account JSON is not valid.");
    }
    const auto is_text_member = [&](const char* name) {
        const auto it = document.find(name);
        return it != document.end() && it->is_string();
    };
    // Valid JSON need not be an object: a bare number or an array parses well and is turned away
    // here.
    if (!document.is_object() || !is_text_member("client_email") || !is_text_member("private_key"))
        throw UserError("The service-account JSON must include client_email and private_key.");
}

} // namespace

// Splits at the first colon, so "9:00" gives 9 and 0, while "09:00:00" fails because "00:00" is
// too long for a minute.
std::optional<std::pair<int, int>> parse_business_time(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view part, int max) -> std::optional<int> {
        // At most two digits, so the arithmetic below cannot overflow, and blanks next to the
        // colon are refused.
        if (part.empty() || part.size() > 2 || !is_digits(part)) return std::nullopt;
        const int value = part.size() == 1 ? part[0] - '0' : (part[0] - '0') * 10 + (part[1] - '0');
        // The bounds are inclusive: 23:59 is the last time accepted and 24:00 is refused.
        return value <= max ? std::optional<int>(value) : std::nullopt;
    };
    const auto hour = number(t.substr(0, colon), 23);
    const auto minute = number(t.substr(colon + 1), 59);
    if (!hour || !minute) return std::nullopt;
    return std::pair(*hour, *minute);
}

// The order of the calls decides which sentence the user sees when several fields are wrong, since
// the first failure ends the run.
ValidatedSettings validate_settings(const SaveAppSettingsInput& in) {
    ValidatedSettings out;
    check_choices(in);
    prepare_footers(in, out);
    prepare_business_hours(in, out);
    prepare_replies(in, out);
    // The keys are checked with the rest, so a bad key leaves every credential as it was.
    check_ai_api_key(in.ai_api_key, in.clear_ai_api_key);
    check_service_account(in.google_analytics_credentials_json);
    out.ai_model = std::string(trim_white_space(in.ai_model));
    out.google_analytics_property_id = std::string(trim_white_space(in.google_analytics_property_id));
    out.new_ai_api_key = secret_to_store(in.ai_api_key, in.clear_ai_api_key);
    out.new_google_analytics_credentials =
        secret_to_store(in.google_analytics_credentials_json, in.clear_google_analytics_credentials);
    return out;
}

} // namespace quill::core
