#include "autoreply/screening.h"

#include <array>
#include <string_view>

#include "core/text.h"

namespace quill::autoreply {
namespace {

using text::to_unicode_lower;
using text::trim_white_space;

constexpr std::string_view kAutomatedSender = "Automated or no-reply sender";
constexpr std::string_view kAutoSubmitted = "Auto-Submitted message";
constexpr std::string_view kBulk = "Bulk or list message";

constexpr std::array<std::string_view, 11> kAutomatedSubjects = {
    "verification code",           "security alert", "password reset", "sign-in alert", "login alert",
    "one-time password",           "newsletter",     "unsubscribe",    "promotion",     "marketing email",
    "delivery status notification"};

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (const auto needle : needles)
        if (text.find(needle) != std::string_view::npos) return true;
    return false;
}

bool is_automated_sender(std::string_view sender) {
    return contains_any(sender, {"no-reply", "noreply", "do-not-reply", "donotreply"}) ||
           sender.starts_with("mailer-daemon@") || sender.starts_with("postmaster@");
}

// The first line that is not blank, trimmed; line breaks are line feeds, a carriage return before one is white
// space that trimming removes.
std::string_view first_content_line(std::string_view body) {
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        const std::string_view line = trim_white_space(body.substr(0, end));
        if (!line.empty()) return line;
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return {};
}

bool is_stop_line(std::string_view line) {
    return line.size() == 4 && text::starts_with_ascii_ci(line, "stop");
}

bool has_automated_subject(std::string_view subject) {
    for (const auto phrase : kAutomatedSubjects)
        if (subject.find(phrase) != std::string_view::npos) return true;
    return false;
}

// A bounce or other robot sends with the null reverse path "<>".
bool is_null_return_path(std::string_view return_path) {
    const std::string_view value = trim_white_space(return_path);
    return value.size() >= 2 && value.front() == '<' && value.back() == '>' &&
           trim_white_space(value.substr(1, value.size() - 2)).empty();
}

bool suppresses_auto_responses(std::string_view value) {
    return contains_any(text::fold_ascii_lower(value), {"all", "oof", "autoreply"});
}

} // namespace

std::optional<std::string> skip_reason_for_message(const PendingMessage& message) {
    const std::string sender = to_unicode_lower(message.sender_email);
    const std::string auto_submitted = to_unicode_lower(message.auto_submitted);
    const std::string precedence = to_unicode_lower(message.precedence);
    const std::string subject = to_unicode_lower(message.subject);

    if (is_automated_sender(sender)) return std::string(kAutomatedSender);
    const std::string_view submitted = trim_white_space(auto_submitted);
    if (!submitted.empty() && submitted != "no") return std::string(kAutoSubmitted);
    if (contains_any(precedence, {"bulk", "list", "junk"})) return std::string(kBulk);
    // STOP processing also takes forms ("Stop.") that the first-line test lets through.
    if (message.unsubscribe_requested || is_stop_line(first_content_line(message.text_body)))
        return "Unsubscribe request";
    if (has_automated_subject(subject)) return "Automated, security, or marketing subject";
    // Headers of automated mail that the tests above do not look at, checked after them so that each of those
    // keeps its reason.
    if (is_null_return_path(message.return_path)) return std::string(kAutomatedSender);
    if (!text::is_blank(message.list_id) || !text::is_blank(message.list_unsubscribe)) return std::string(kBulk);
    if (suppresses_auto_responses(message.auto_response_suppress)) return std::string(kAutoSubmitted);
    return std::nullopt;
}

} // namespace quill::autoreply
