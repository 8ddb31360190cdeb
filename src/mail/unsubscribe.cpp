/*
 * Turns stored footer settings into the unsubscribe text for one recipient and adds that text to a
 * message's two bodies. The stored JSON becomes a map from language tag to text, which is searched
 * from the exact tag through its primary language to more general fallbacks. The search yields
 * plain text; escaping for HTML happens only when the footer is appended. Blank footers are passed
 * over at every step of the search.
 */
#include "mail/unsubscribe.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "core/language.h"
#include "core/text.h"
#include "mail/personalization.h"

namespace quill::mail {

namespace {

constexpr std::string_view kFooterOpening =
    "<div data-quillstone-unsubscribe-footer=\"true\" style=\"margin-top:24px;padding-top:12px;border-top:1px solid "
    "#e5e0ea;color:#766b80;font-family:Arial,sans-serif;font-size:11px;line-height:1.5\">";

// Without the size check this would be a prefix test, and "ms-MY" would equal "ms".
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::starts_with_ascii_ci(a, b);
}

const std::map<std::string, std::string>& built_in_footers() {
    static const std::map<std::string, std::string> footers = {
        {"en", "Reply STOP to stop receiving these emails."},
        {"ms", "Balas STOP untuk berhenti menerima e-mel ini."},
        {"zh-CN", "回复 STOP 以停止接收这些电子邮件。"},
    };
    return footers;
}

// Keys are compared without case, so "MS" and "ms" can both be stored; the first in byte order
// with a text that is not blank wins.
std::optional<std::string> first_footer(const std::map<std::string, std::string>& footers, std::string_view tag) {
    for (const auto& [key, footer] : footers)
        if (equals_ascii_ci(key, tag) && !text::is_blank(footer)) return footer;
    return std::nullopt;
}

// Blank texts count here, unlike in first_footer: a bare key that exists but is blank still stops
// the search by region.
bool has_key(const std::map<std::string, std::string>& footers, std::string_view tag) {
    return std::any_of(footers.begin(), footers.end(),
                       [&](const auto& entry) { return equals_ascii_ci(entry.first, tag); });
}

std::optional<std::string> first_footer_of_language(const std::map<std::string, std::string>& footers,
                                                    std::string_view primary) {
    for (const auto& [key, footer] : footers)
        if (equals_ascii_ci(std::string_view(key).substr(0, key.find('-')), primary) && !text::is_blank(footer))
            return footer;
    return std::nullopt;
}

std::optional<std::string> resolve_in(const UnsubscribeSettings& settings, std::string_view requested_tag) {
    // Each tag gets the full search before the next is tried, so a primary-language match for the
    // requested tag beats an exact match for the settings language.
    for (std::string_view tag : {requested_tag, std::string_view(settings.language), std::string_view("en")})
        if (auto footer = find_footer_for_language(settings, tag)) return footer;
    for (const auto& [key, footer] : settings.footers)
        if (!text::is_blank(footer)) return footer;
    return std::nullopt;
}

// Keeps leading white space: for "  Hi \n" the trimmed view starts at offset 2 and has 2
// characters, so the first 4 are kept. The pointer subtraction needs that view to lie inside
// `text`.
std::string trimmed_end(std::string_view text) {
    const auto trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size()));
}

} // namespace

UnsubscribeSettings build_unsubscribe_settings(bool monitoring_enabled, std::string language,
                                               std::string_view footers_json) {
    UnsubscribeSettings settings;
    settings.monitoring_enabled = monitoring_enabled;
    settings.language = std::move(language);
    try {
        const auto parsed = commands::parse_json(footers_json);
        if (!parsed.is_object()) return settings;
        // Filled aside and moved in only when complete, so one value that is not a string leaves
        // no footers rather than some.
        std::map<std::string, std::string> footers;
        for (const auto& [tag, footer] : parsed.items()) {
            if (!footer.is_string()) return settings;
            footers.emplace(tag, footer.get<std::string>());
        }
        settings.footers = std::move(footers);
    } catch (const std::exception&) {
        // A damaged column means no footers; the caller decides what that means.
    }
    return settings;
}

std::optional<std::string> find_footer_for_language(const UnsubscribeSettings& settings, std::string_view tag) {
    const auto normalized = core::normalize_language_code(tag);
    if (!normalized) return std::nullopt;
    for (const auto& [key, footer] : settings.footers) {
        if (!equals_ascii_ci(key, *normalized)) continue;
        if (!text::is_blank(footer)) return footer;
        // A blank text under the exact tag does not end the search: with "ms-MY" blank, the text
        // under "ms" is still found below.
        break;
    }
    const std::string_view primary = std::string_view(*normalized).substr(0, normalized->find('-'));
    if (auto footer = first_footer(settings.footers, primary)) return footer;
    // A contact's language code has two letters only ("zh") while the footers may be keyed by region ("zh-CN"):
    // a bare primary subtag that no key equals takes the first key of that language.
    if (primary.size() != normalized->size() || has_key(settings.footers, primary)) return std::nullopt;
    return first_footer_of_language(settings.footers, primary);
}

std::string resolve_unsubscribe_footer(const UnsubscribeSettings& settings, std::string_view requested_tag) {
    if (auto footer = resolve_in(settings, requested_tag)) return *footer;
    if (!settings.monitoring_enabled) return {};
    // Reached also when footers are stored but all blank. The copy keeps the settings language, so
    // the built-in texts go through the same order of tags.
    UnsubscribeSettings built_in = settings;
    built_in.footers = built_in_footers();
    return resolve_in(built_in, requested_tag).value_or("");
}

std::pair<std::string, std::string> append_unsubscribe_footer(std::string_view html_body, std::string_view text_body,
                                                              std::string_view footer) {
    const auto trimmed = text::trim_white_space(footer);
    if (trimmed.empty()) return {std::string(html_body), std::string(text_body)};
    std::string html;
    // A blank HTML body comes back empty, so a text-only message does not gain an HTML part
    // holding just the footer.
    if (!text::is_blank(html_body))
        html = std::string(html_body) + std::string(kFooterOpening) + escape_html(trimmed) + "</div>";
    // Trailing white space of the body gives way to one empty line: "Hi\n\n\n" and "Bye" give
    // "Hi\n\nBye".
    std::string text_out =
        text::is_blank(text_body) ? std::string(trimmed) : trimmed_end(text_body) + "\n\n" + std::string(trimmed);
    return {std::move(html), std::move(text_out)};
}

} // namespace quill::mail
