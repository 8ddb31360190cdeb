/*
 * One UPDATE normalises only the stored side of the comparison, so the caller must pass the
 * address already trimmed and lower-cased.
 */
#include "contacts/contact_status.h"

namespace quill::contacts {

std::int64_t unsubscribe_address(storage::Connection& db, std::string_view normalised_address) {
    db.prepare("UPDATE contacts SET status = 'unsubscribed', updated_at = CURRENT_TIMESTAMP "
               "WHERE lower(trim(email)) = ?1 AND status <> 'deleted' AND status <> 'unsubscribed'")
        .bind_all(normalised_address)
        .run();
    return db.changes();
}

} // namespace quill::contacts
