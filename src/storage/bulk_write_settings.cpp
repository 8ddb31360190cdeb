/*
 * Saves the connection's page cache size, applies the bulk settings, and on destruction restores
 * that size and the default temporary store.
 */
#include "storage/bulk_write_settings.h"

#include <string>

namespace quill::storage {

BulkWriteSettings::BulkWriteSettings(Connection& db, std::size_t cache_kib) : db_(db) {
    try {
        auto query = db_.prepare("PRAGMA cache_size");
        if (query.step()) cache_size_ = query.column<std::int64_t>(0);
        // SQLite reads a negative cache size as KiB, not pages: 65536 becomes -65536, about 64
        // MiB.
        db_.exec("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -" + std::to_string(cache_kib));
    } catch (const SqliteError&) {
        // Only slower without them.
    }
}

BulkWriteSettings::~BulkWriteSettings() {
    try {
        db_.exec("PRAGMA temp_store = DEFAULT; PRAGMA cache_size = " + std::to_string(cache_size_));
    } catch (const SqliteError&) {
    }
}

} // namespace quill::storage
