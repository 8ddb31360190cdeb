// Where a page of contacts begins, kept so that a deep page of the Contacts list is found without stepping over
// every contact before it. The listing order (created_at, then id, newest first) is cut by marks into runs of
// about kContactPageRun live contacts (neither deleted nor archived); for each run, the number of its live
// contacts, and of its live members of each list, is kept. A page at offset k sums the runs from the newest one
// until k is reached and then steps over the few contacts left inside one run.
//
//   contact_page_marks:  (created_at, id) of the oldest key of each run; ('', min id) stands below every contact
//   contact_page_counts: (list_id, created_at, id) -> contacts: live contacts of the run that starts at that mark,
//                        list_id 0 for every contact, else the members of that list
//
// Triggers keep both in step with every change of contacts, list_contacts and email_lists inside the change's own
// transaction, and cut a run in pieces once it holds twice kContactPageRun live contacts.
#pragma once

#include <cstdint>
#include <functional>

#include "storage/sqlite.h"

namespace quill::storage {

// Live contacts per run when runs are (re)built or cut: a deep page steps over at most about twice this many
// index entries.
inline constexpr std::int64_t kContactPageRun = 4096;

// Builds the marks and counts from the rows unless the file holds them kept by the current triggers and in
// agreement with the contact counts; so a file from before them, one whose contacts table was rebuilt (which
// drops its triggers) or one changed without them is built again. Run after the contact counts exist.
void ensure_contact_pages(Connection& db);

// Drops and builds the marks, counts and triggers from the rows, with runs of `run` live contacts, in one
// transaction. Throws SqliteError.
void rebuild_contact_pages(Connection& db, std::int64_t run = kContactPageRun);

// Runs `write`, which adds many contacts and memberships, with what it adds counted once at its end rather than
// by a trigger per row, then cuts the runs it made too long. The rules of count_contacts_in_bulk: call it inside
// an open transaction and commit only after it returns. Throws SqliteError.
void page_contacts_in_bulk(Connection& db, const std::function<void()>& write);

} // namespace quill::storage
