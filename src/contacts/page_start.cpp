/*
 * Decides whether a contact query can use the kept page counts and turns an offset into a key to
 * start below. kept_view picks the view; find_page_start adds up that view's runs from the newest
 * down until the next would pass the offset.
 */
#include "contacts/page_start.h"

#include "core/text.h"

namespace quill::contacts {

namespace {

bool filled(const std::optional<std::string>& value) {
    return value && !text::is_blank(*value);
}

} // namespace

std::optional<std::int64_t> kept_view(const records::ContactQuery& query) {
    if (query.archived.value_or(false) || filled(query.search)) return std::nullopt;
    for (const auto* value : {&query.country, &query.company, &query.language, &query.consent, &query.lead_source,
                              &query.product, &query.purpose, &query.verification_status, &query.status}) {
        if (filled(*value)) return std::nullopt;
    }
    if (!query.list_id) return 0;
    // List ids are positive; 0 already names every contact.
    if (*query.list_id <= 0) return std::nullopt;
    return *query.list_id;
}

std::optional<PageStart> find_page_start(storage::Connection& db, std::int64_t view, std::int64_t offset) {
    {
        // Asking the schema first lets a file without the table answer none instead of failing at
        // the next prepare.
        auto kept = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                               "'contact_page_counts'");
        if (!kept.step() || kept.column<std::int64_t>(0) == 0) return std::nullopt;
    }
    auto runs = db.prepare("SELECT created_at, id, contacts FROM contact_page_counts WHERE list_id = ?1 ORDER BY "
                           "created_at DESC, id DESC");
    runs.bind(1, view);
    PageStart start;
    while (runs.step()) {
        const std::int64_t contacts = runs.column<std::int64_t>(2);
        // A run is skipped only when it fits whole. With runs of 100, 100 and 50, offset 150 skips
        // the first and leaves 50 rows to step over; offset 200 skips two and leaves none.
        if (start.skipped + contacts > offset) break;
        // The program writes every created_at as text; a key of another kind could not be bound back unchanged.
        if (runs.column_type(0) != storage::ColumnType::text) return std::nullopt;
        start.skipped += contacts;
        start.before_created_at = runs.column<std::string>(0);
        start.before_id = runs.column<std::int64_t>(1);
    }
    return start;
}

} // namespace quill::contacts
