/*
 * Translates loose consent wording and snapshot entry states to and from fixed words, answering
 * with string literals so that the returned views stay valid after the call.
 */
#include "contactsync/sync_contact.h"

#include "contactsync/snapshot.h"
#include "core/text.h"

namespace quill::contactsync {

std::string_view normalize_consent(std::string_view text) {
    // Only case and outer white space are forgiven: " Opted_In " becomes "opt_in", while "opt-in"
    // with a hyphen, or an empty text, falls through to "unknown".
    const std::string folded = text::fold_ascii_lower(text::trim_white_space(text));
    if (folded == "opt_in" || folded == "opted_in" || folded == "consented") return "opt_in";
    if (folded == "opt_out" || folded == "opted_out" || folded == "unsubscribed") return "opt_out";
    return "unknown";
}

std::string_view state_word(SnapshotEntryState state) {
    switch (state) {
    case SnapshotEntryState::active:
        return "active";
    case SnapshotEntryState::archived:
        return "archived";
    case SnapshotEntryState::deleted:
        return "deleted";
    }
    return "active";
}

std::optional<SnapshotEntryState> state_from_word(std::string_view word) {
    if (word == "active") return SnapshotEntryState::active;
    if (word == "archived") return SnapshotEntryState::archived;
    if (word == "deleted") return SnapshotEntryState::deleted;
    return std::nullopt;
}

} // namespace quill::contactsync
