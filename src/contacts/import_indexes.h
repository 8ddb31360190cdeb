// A large import writes its rows without the secondary indexes of contacts and list_contacts that it never reads
// itself, and builds them once afterwards from their stored definitions: sorting the finished table once costs less
// than placing every new row into every index, once the import brings at least as many rows as the table holds.
// The indexes that the duplicate checks read, and every UNIQUE one, stay in place throughout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace quill::contacts {

class DeferredImportIndexes {
  public:
    // Leaves the indexes out when `incoming_rows` is large enough; otherwise does nothing. Throws
    // commands::UserError.
    DeferredImportIndexes(storage::Connection& db, std::uint64_t incoming_rows);
    // Builds whatever was left out, also when the import failed; a failure here is reported by rebuild() only
    // (the next start of the program creates the schema's indexes again).
    ~DeferredImportIndexes();
    DeferredImportIndexes(const DeferredImportIndexes&) = delete;
    DeferredImportIndexes& operator=(const DeferredImportIndexes&) = delete;

    // Throws commands::UserError.
    void rebuild();

  private:
    storage::Connection& db_;
    std::vector<std::string> definitions_;
};

} // namespace quill::contacts
