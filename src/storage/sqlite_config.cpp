#include <mutex>

#include <sqlite3.h>

#include "storage/sqlite.h"

namespace quill::storage {
namespace {

void apply() noexcept {
    // Debian's build counts every allocation behind one process-wide mutex; concurrent readers then queue on it.
    // Nothing in the program reads the counts. (Its build also leaves out the lookaside allocator altogether, so
    // there is none to size.)
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The setting applies from the first initialisation on; a later call (another library got there first) is
    // refused by SQLite with SQLITE_MISUSE and the default stays, which is correct, only slower.
    sqlite3_initialize();
}

} // namespace

void configure_sqlite() noexcept {
    static std::once_flag once;
    std::call_once(once, apply);
}

} // namespace quill::storage
