/*
 * Fills a template's placeholders with one contact's values while remembering which stretches of
 * the result came from the contact. The text starts as a single template run; each placeholder
 * then gets one pass that splits the runs around its occurrences, and the next pass works on the
 * outcome. Values are made fit for their target before they go in, so the template's own markup is
 * never altered and no value is escaped twice.
 */
#include "mail/personalization.h"

#include <utility>

namespace quill::mail {

namespace {

struct FixedPlaceholder {
    std::string_view name;
    std::string records::Contact::*field;
};

// The order shows in the result, because a later pass also searches values already inserted: a
// first name of "{{company}}" is replaced by the company, while a company of "{{first_name}}"
// stays as written.
constexpr FixedPlaceholder kFixed[] = {
    {"{{email}}", &records::Contact::email},
    {"{{first_name}}", &records::Contact::first_name},
    {"{{last_name}}", &records::Contact::last_name},
    {"{{display_name}}", &records::Contact::display_name},
    {"{{phone}}", &records::Contact::phone},
    {"{{address}}", &records::Contact::address},
    {"{{postcode}}", &records::Contact::postcode},
    {"{{country}}", &records::Contact::country},
    {"{{country_code}}", &records::Contact::country_code},
    {"{{company}}", &records::Contact::company},
    {"{{job_title}}", &records::Contact::job_title},
    {"{{birthday}}", &records::Contact::birthday},
    {"{{language}}", &records::Contact::language},
    {"{{language_code}}", &records::Contact::language_code},
    {"{{currency}}", &records::Contact::currency},
    {"{{tax_number}}", &records::Contact::tax_number},
    {"{{lead_source}}", &records::Contact::lead_source},
    {"{{consent}}", &records::Contact::consent},
    {"{{notes}}", &records::Contact::notes},
    {"{{product}}", &records::Contact::product},
    {"{{purpose}}", &records::Contact::purpose},
};

std::string for_target(std::string_view value, PlaceholderTarget target) {
    switch (target) {
    case PlaceholderTarget::html:
        return escape_html(value);
    case PlaceholderTarget::header: {
        std::string out(value);
        // Replaced one for one, so a CR LF pair becomes two spaces.
        for (char& c : out)
            if (c == '\r' || c == '\n') c = ' ';
        return out;
    }
    case PlaceholderTarget::text:
        break;
    }
    return std::string(value);
}

// Appends a run, joining it to the last one when both come from the same source.
void push_run(std::vector<RenderedRun>& runs, std::string text, bool from_contact) {
    // Dropping an empty value lets the template text on both sides of it join again: "Hi
    // {{phone}}!" without a phone number ends as the single run "Hi !".
    if (text.empty()) return;
    if (!runs.empty() && runs.back().from_contact == from_contact) {
        runs.back().text += text;
        return;
    }
    runs.push_back({std::move(text), from_contact});
}

// One pass: every occurrence of `placeholder`, left to right, becomes a contact run holding `value`.
std::vector<RenderedRun> replace_all(std::vector<RenderedRun> runs, std::string_view placeholder,
                                     const std::string& value) {
    std::vector<RenderedRun> out;
    out.reserve(runs.size());
    for (auto& run : runs) {
        std::size_t start = 0;
        std::size_t found = run.text.find(placeholder);
        if (found == std::string::npos) {
            push_run(out, std::move(run.text), run.from_contact);
            continue;
        }
        while (found != std::string::npos) {
            // In "Hi {{email}}!" the match is at 3 and the search goes on at 12, giving "Hi ", the
            // value and "!". Continuing behind the match in the old text means a value that
            // contains its own placeholder cannot loop. Each run is searched alone, so a
            // placeholder half in the template and half in a value is not found.
            push_run(out, run.text.substr(start, found - start), run.from_contact);
            push_run(out, value, true);
            start = found + placeholder.size();
            found = run.text.find(placeholder, start);
        }
        push_run(out, run.text.substr(start), run.from_contact);
    }
    return out;
}

} // namespace

// Works character by character in one go, so the "&" of a reference just written is not escaped
// again.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<RenderedRun> render_personalization_runs(std::string_view text, const records::Contact& contact,
                                                     PlaceholderTarget target) {
    std::vector<RenderedRun> runs;
    push_run(runs, std::string(text), false);
    for (const auto& fixed : kFixed)
        runs = replace_all(std::move(runs), fixed.name, for_target(contact.*fixed.field, target));
    // Anything but an object is passed over, which leaves the custom placeholders standing in the
    // text.
    if (contact.custom_fields.is_object()) {
        // nlohmann's object keeps its keys in byte order.
        for (const auto& [key, value] : contact.custom_fields.items()) {
            // dump() would put quotes around a string; for other types it gives the JSON text,
            // such as 5, true or null.
            const std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
            runs = replace_all(std::move(runs), "{{" + key + "}}", for_target(shown, target));
        }
    }
    return runs;
}

std::string render_personalization(std::string_view text, const records::Contact& contact, PlaceholderTarget target) {
    std::string out;
    for (const auto& run : render_personalization_runs(text, contact, target))
        out += run.text;
    return out;
}

} // namespace quill::mail
