/*
 * Chooses the off-hours reply for a contact by language, falling back to the first complete one.
 */
#include "autoreply/off_hours_reply.h"

#include <string>

#include "autoreply/language_candidates.h"
#include "core/text.h"

namespace quill::autoreply {
namespace {

bool is_complete(const records::OffHoursReply& reply) {
    return !text::is_blank(reply.subject) && !text::is_blank(reply.body);
}

} // namespace

const OffHoursEntry* pick_off_hours_reply(const OffHoursSettings& settings, std::string_view contact_language) {
    // Candidates form the outer loop, so language preference outranks key order. An incomplete
    // match is passed over and the search goes on. The returned pointer refers into
    // settings.replies, which must outlive it.
    for (const std::string& candidate : language_candidates(contact_language, settings.default_language))
        for (const auto& entry : settings.replies)
            if (is_key_for_language(entry.first, candidate) && is_complete(entry.second)) return &entry;
    for (const auto& entry : settings.replies)
        if (is_complete(entry.second)) return &entry;
    return nullptr;
}

} // namespace quill::autoreply
