// The steps of the start-up sequence of init_database, in the files of their own concern. Internal to storage.
#pragma once

#include <string>
#include <string_view>

#include "storage/database.h"
#include "storage/schema.h"

namespace quill::storage {

// Runs fn; a SQLite failure becomes the sentence prefix + cause.
template <class F> void run_step(std::string_view prefix, F&& fn) {
    try {
        fn();
    } catch (const SqliteError& e) {
        throw DatabaseError(std::string(prefix) + e.what());
    }
}

// Adds the column unless the table has one of exactly that name.
void add_column_if_missing(Connection& db, const schema::AddColumn& column);

// Creation script, rebuilds, add-column steps, backfills, footer migration and scheduling indexes.
void migrate_schema(Connection& db);

// The send counters that the daily-usage and per-campaign limits read, with the triggers that keep them; built
// from the rows when a trigger is missing.
void keep_usage_counters(Connection& db);

// The email bridge's tables; a failure is the bridge's storage code "quil.storage".
void create_bridge_tables(Connection& db);

// Inserts the starter templates once; the seed key keeps it from ever running again.
void seed_starter_templates(Connection& db);

// Pauses campaigns left running and queues again messages caught in the middle of sending.
void recover_interrupted_work(Connection& db);

} // namespace quill::storage
