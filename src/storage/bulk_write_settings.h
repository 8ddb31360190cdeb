// A connection set up for a large write for as long as this lives: temporary tables and journals kept in memory,
// and a larger page cache, so that indexes written at random places stay in memory across a batch. The connection
// goes back to its pool with the settings it had.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/sqlite.h"

namespace quill::storage {

class BulkWriteSettings {
  public:
    // A setting that cannot be made only makes the write slower.
    BulkWriteSettings(Connection& db, std::size_t cache_kib);
    BulkWriteSettings(const BulkWriteSettings&) = delete;
    BulkWriteSettings& operator=(const BulkWriteSettings&) = delete;
    ~BulkWriteSettings();

  private:
    Connection& db_;
    std::int64_t cache_size_ = -2000; // SQLite's own default, should the setting not be read
};

} // namespace quill::storage
