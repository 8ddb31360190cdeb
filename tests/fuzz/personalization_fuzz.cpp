// Fuzz target for personalisation. Parts cut at NUL bytes: the template, the contact's custom values as JSON
// (as they are stored), then its fixed fields. A contact's value never carries markup into an HTML body nor a
// line break into a header.
#include "commands/json_parse.h"
#include "fuzz_support.h"
#include "mail/personalization.h"

namespace {

using quill::mail::PlaceholderTarget;
using quill::records::Contact;

Contact contact_from(const std::vector<std::string_view>& parts) {
    Contact contact;
    if (parts.size() > 1) {
        try {
            contact.custom_fields = quill::commands::parse_json(parts[1]);
        } catch (const quill::commands::JsonParseError&) {
        }
    }
    std::string* fields[] = {&contact.first_name,   &contact.last_name, &contact.email,   &contact.company,
                             &contact.display_name, &contact.phone,     &contact.country, &contact.notes};
    for (std::size_t i = 2; i < parts.size() && i - 2 < std::size(fields); ++i)
        *fields[i - 2] = std::string(parts[i]);
    return contact;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = quill::fuzz::split(quill::fuzz::as_text(data, size), '\0', 10);
    const Contact contact = contact_from(parts);
    for (const auto target : {PlaceholderTarget::text, PlaceholderTarget::html, PlaceholderTarget::header}) {
        for (const auto& run : quill::mail::render_personalization_runs(parts[0], contact, target)) {
            if (!run.from_contact) continue;
            if (target == PlaceholderTarget::html)
                quill::fuzz::require(run.text.find_first_of("<>\"'") == std::string::npos,
                                     "a contact's value carries markup into HTML");
            if (target == PlaceholderTarget::header)
                quill::fuzz::require(run.text.find_first_of("\r\n") == std::string::npos,
                                     "a contact's value carries a line break into a header");
        }
    }
    return 0;
}
