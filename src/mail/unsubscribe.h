// The unsubscribe footer: the settings that choose it, the footer for a recipient's language, and adding it to a
// message's HTML and plain-text bodies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quill::mail {

struct UnsubscribeSettings {
    // The application language of the settings ("en", "ms-MY", "zh-CN"), as stored.
    std::string language;
    // Language tag to footer text, in byte order of the tags.
    std::map<std::string, std::string> footers;
    bool monitoring_enabled = false;
};

// A footers text that is not a JSON object of strings gives no footers; nothing fails.
UnsubscribeSettings build_unsubscribe_settings(bool monitoring_enabled, std::string language,
                                               std::string_view footers_json);

// The footer stored for the tag, else for its primary language ("ms" for "ms-MY"); blank footers do not count.
std::optional<std::string> find_footer_for_language(const UnsubscribeSettings& settings, std::string_view tag);

// The footer for the requested language, else the settings language, else English, else the first one stored. With
// monitoring on and no footer stored at all, the built-in texts are used, so that mail asking for STOP replies never
// goes out without saying so.
std::string resolve_unsubscribe_footer(const UnsubscribeSettings& settings, std::string_view requested_tag);

// The HTML and text bodies with the footer added; a blank footer changes neither.
std::pair<std::string, std::string> append_unsubscribe_footer(std::string_view html_body, std::string_view text_body,
                                                              std::string_view footer);

} // namespace quill::mail
