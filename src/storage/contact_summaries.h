// What the program keeps beside the contact rows so that a page never walks every contact: the counts the start-up,
// Dashboard and Contacts pages show, and the trigram index of the texts the contact search looks in. Triggers keep
// both in step with every change of contacts, list_contacts and email_lists, inside the change's own transaction.
// Readers use the tables; the bulk writer of contacts (the import) also uses index_contacts_in_bulk and
// count_contacts_in_bulk.
//
//   contact_counts (one row, id 1): live_contacts   neither deleted nor archived
//                                   active_contacts mailable: subscribed, not archived, not opted out, with an
//                                                   address whose verification did not rule it out
//   email_list_counts (one row per list): contact_count (members) and active_count (mailable members)
//   contact_search: FTS5 trigram index over email, first_name, last_name and display_name, its text read through
//                   the view contact_search_text
#pragma once

#include <functional>

#include "storage/sqlite.h"

namespace quill::storage {

// Creates what is missing and fills a new table from the rows already there, each in one transaction with the
// triggers that keep it, so that no change can slip in between. A current file costs a few schema reads.
void ensure_contact_summaries(Connection& db);

// Runs `write`, which adds or changes many contacts, with the search index brought in step once at its end for
// every contact it added, changed or deleted, rather than by a trigger per row, which costs several times more in a
// large import. Call it inside an open transaction and commit only after it returns: the usual triggers are back
// before the commit, so no other connection ever sees them swapped, and a rollback undoes the swap with the rows.
// Throws SqliteError.
void index_contacts_in_bulk(Connection& db, const std::function<void()>& write);

// Runs `write`, which adds many contacts and memberships, with the counts of what it adds brought in by one
// statement each at its end rather than by a trigger per row. The same rules as index_contacts_in_bulk: inside an
// open transaction, committed only after it returns, so that the counts equal the rows at every commit. Rows that
// were there before keep their counts in step as usual, whatever the write does to them. The contacts it adds take
// the ids SQLite gives them, above every earlier one (as the search index's bulk fill also needs). Throws
// SqliteError.
void count_contacts_in_bulk(Connection& db, const std::function<void()>& write);

} // namespace quill::storage
