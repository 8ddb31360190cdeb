// Where a deep page of the contact list starts, found from the page positions kept beside the contacts
// (storage/contact_pages.h) instead of by stepping over every contact before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/contacts_args.h"
#include "storage/sqlite.h"

namespace quill::contacts {

// The view of the kept counts that a query lists exactly: 0 for every contact neither deleted nor archived, a
// list's id for its members among them; none for any other filter or a search.
std::optional<std::int64_t> kept_view(const records::ContactQuery& query);

// The page at `offset` of a view in listing order: `skipped` contacts lie at or above the key `before`, so the
// page is the view's contacts below that key from `offset - skipped` on. No key: start from the top.
struct PageStart {
    std::int64_t skipped = 0;
    std::optional<std::string> before_created_at;
    std::int64_t before_id = 0;
};

// None when the file keeps no usable positions; the caller then steps over the offset itself. Call it inside the
// snapshot that reads the page. Throws storage::SqliteError.
std::optional<PageStart> find_page_start(storage::Connection& db, std::int64_t view, std::int64_t offset);

} // namespace quill::contacts
