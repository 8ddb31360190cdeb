// Personalisation placeholders: "{{first_name}}", the other contact fields and "{{<custom key>}}" replaced by one
// contact's values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/contacts_results.h"

namespace quill::mail {

// Where the rendered text goes, which decides how a contact's value is inserted. Contact data arrives from imports and
// sibling products, so it must never carry markup or header breaks into mail sent under the user's name.
enum class PlaceholderTarget {
    text,   // a plain-text body: values as they are
    html,   // an HTML body: & < > " ' escaped
    header, // a subject or display name: CR and LF become spaces
};

// One run of the rendered text: the template's own text, or a value taken from the contact. Spintax is resolved in the
// template's runs only, so a "{a|b}" held by a contact's value stays as it is.
struct RenderedRun {
    std::string text;
    bool from_contact = false;
};

// The 21 fixed placeholders in their order, then one per custom key in byte order; each pass also searches the values
// inserted by earlier passes, never its own. A placeholder naming nothing of the contact stays.
std::vector<RenderedRun> render_personalization_runs(std::string_view text, const records::Contact& contact,
                                                     PlaceholderTarget target);

// The runs joined.
std::string render_personalization(std::string_view text, const records::Contact& contact,
                                   PlaceholderTarget target = PlaceholderTarget::text);

// & < > " and ' as character references.
std::string escape_html(std::string_view text);

} // namespace quill::mail
